/*
 * Reads INI text into a list of sections, each with its entries in file order, and answers lookups
 * by scanning that list. Load checks the size, reads the file whole and hands the text to Parse;
 * the integer lookups go through value and then ParseProfileInt. Repeated sections and keys are
 * kept as they come, so which one wins is decided at lookup, not while parsing. Malformed lines
 * are skipped and never make the parse fail.
 */
#include "platform/IniFile.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace platform {
namespace {

// Settings files are small; anything larger is not one of ours and is not read whole.
constexpr std::streamoff kMaxFileSize = 4 * 1024 * 1024;

// Both ends must carry the same quote character, and only one pair goes: ""a"" becomes "a". The
// length check keeps a lone quote from counting as both ends.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::optional<IniFile> IniFile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when the stream has failed, for example because it cannot seek, so a negative
    // size is a failure and not an empty file.
    if (size < 0 || size > kMaxFileSize) {
        return std::nullopt;
    }
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size)) {
        return std::nullopt;
    }
    return Parse(text);
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile file;
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // Points into the last element of sections_. Growing the vector can move its elements, so the
    // pointer is taken anew right after each emplace_back.
    Entries* current = nullptr;
    size_t pos = 0;
    // With <= a last line without a newline is still handled. `end` is then the text size and
    // `pos` becomes one more, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                // A header without ']' opens no section, and the entries below it are dropped
                // until the next good header instead of landing in the section before.
                current = nullptr;
                continue;
            }
            // Text after the ']' is ignored. For "[ab]" `close` is 3, so two characters from index
            // 1 are taken.
            file.sections_.emplace_back(TrimBlanks(std::string_view(line).substr(1, close - 1)),
                                        Entries{});
            current = &file.sections_.back().second;
            continue;
        }
        const size_t equals = line.find('=');
        if (current == nullptr || equals == std::string::npos) {
            continue;
        }
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". Blanks are
        // trimmed before the quotes come off, which keeps blanks inside the quotes.
        current->emplace_back(TrimBlanks(std::string_view(line).substr(0, equals)),
                              unquoted(TrimBlanks(std::string_view(line).substr(equals + 1))));
    }
    return file;
}

// A section that lacks the key does not end the search: a later section of the same name is tried
// too.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    for (const auto& [name, entries] : sections_) {
        if (!EqualsIgnoreCaseAscii(name, section)) {
            continue;
        }
        for (const auto& [entryKey, entryValue] : entries) {
            if (EqualsIgnoreCaseAscii(entryKey, key)) {
                return entryValue;
            }
        }
    }
    return std::nullopt;
}

int IniFile::intValue(std::string_view section, std::string_view key, int defaultValue) const {
    const auto text = value(section, key);
    return text ? ParseProfileInt(*text, defaultValue) : defaultValue;
}

// Sections of the same name are joined in file order, and repeated keys all stay in the result.
IniFile::Entries IniFile::section(std::string_view name) const {
    Entries merged;
    for (const auto& [sectionName, entries] : sections_) {
        if (EqualsIgnoreCaseAscii(sectionName, name)) {
            merged.insert(merged.end(), entries.begin(), entries.end());
        }
    }
    return merged;
}

// Reads blanks, a sign, a base prefix and then digits; "-0x1F" gives -31. Only empty or blank text
// yields the default, while text without a leading digit yields 0.
int IniFile::ParseProfileInt(std::string_view text, int defaultValue) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    if (i == text.size()) {
        return defaultValue;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    // A prefix needs a character after the '0', so "0" alone stays decimal. Other leading zeros do
    // not change the base: "010" is 10.
    if (i + 1 < text.size() && text[i] == '0') {
        const char prefix = text[i + 1];
        if (prefix == 'x' || prefix == 'X') {
            base = 16;
        } else if (prefix == 'o' || prefix == 'O') {
            base = 8;
        } else if (prefix == 'b' || prefix == 'B') {
            base = 2;
        }
        if (base != 10) {
            i += 2;
        }
    }
    uint32_t result = 0;  // wraps like the 32-bit original
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        // Letters count as digits only when the base allows them: "1a" stops at 'a' and gives 1,
        // "0b12" stops at '2' and gives 1.
        if (digit >= base) {
            break;
        }
        result = result * base + digit;
    }
    // Negating while unsigned avoids signed overflow: 5 becomes 4294967291, which converts to -5.
    return static_cast<int>(negative ? 0u - result : result);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path) {
    const auto file = IniFile::Load(path);
    return file ? file->intValue(section, key, defaultValue) : defaultValue;
}

}  // namespace platform
