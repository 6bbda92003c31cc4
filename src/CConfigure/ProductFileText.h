// Rows of a product file (configure/configure.xml) read from its text, for the tools that pack
// or check a skin without building a window from it. The program itself reads the rows as the
// hidden controls they become (CConfigure::RowsOf).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ProductFileText {

inline constexpr std::string_view kPath = "configure/configure.xml";

// The text attribute of the first element whose name attribute is `key`; nullopt when the text
// is not XML or has no such row.
std::optional<std::string> Row(std::string_view productFile, std::string_view key);

// The product file of a skin archive (zip bytes); nullopt when it cannot be read.
std::optional<std::string> FromSkinArchive(std::string_view zip);

}  // namespace ProductFileText
