// A reader for Windows INI files with the rules of the profile functions: section and key names
// compared without regard to case, blanks around names and values dropped, ';' comment lines,
// one pair of surrounding quotes removed from a value, the first occurrence winning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // The parsed file, or nullopt when it does not exist or cannot be read.
    static std::optional<IniFile> Load(const std::string& path);
    static IniFile Parse(std::string_view text);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // GetPrivateProfileIntW: the default when the key is missing or its value is empty;
    // otherwise the leading number of the value (sign, 0x/0o/0b prefixes, then digits up to
    // the first other character), so "01" and "1x" both read as 1 and "abc" as 0.
    int intValue(std::string_view section, std::string_view key, int defaultValue) const;

    // The entries of a section in file order; empty when the section is missing.
    Entries section(std::string_view name) const;

    // The integer rule of intValue applied to one text.
    static int ParseProfileInt(std::string_view text, int defaultValue);

private:
    std::vector<std::pair<std::string, Entries>> sections_;
};

// GetPrivateProfileIntW over a file path: the default when the file cannot be read.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path);

}  // namespace platform
