// Parsing of skin attribute values: numbers, booleans, rectangles ("l,t,r,b"), sizes ("w,h"),
// colours ("#AARRGGBB" or "#RRGGBB"), and attribute lists (name="value" name2='value').
// Malformed values parse as far as they can; missing numbers read as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

int ParseInt(std::wstring_view text);
bool ParseBool(std::wstring_view text);
RECT ParseRect(std::wstring_view text);
SIZE ParseSize(std::wstring_view text);
// ARGB; a colour without alpha ("#RRGGBB") is opaque. 0 for text that is not a colour.
std::uint32_t ParseColor(std::wstring_view text);
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text);

}  // namespace ui
