// JSON text from outside the program (service replies, payloads handed in by other programs,
// files that anyone may edit), read without ever throwing.
#pragma once

#include <json/value.h>

#include <optional>
#include <string_view>

namespace platform {

// Deeper nesting than this is refused: no reply or file the program reads comes near it, and it
// bounds the reader's recursion.
inline constexpr int kJsonNestingLimit = 64;

// The value of a JSON text, or no value when the text is malformed, nests deeper than
// kJsonNestingLimit, or the library fails in any other way (it reports some faults by throwing).
std::optional<Json::Value> ParseJsonText(std::string_view text);

}  // namespace platform
