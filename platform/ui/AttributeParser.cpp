#include "platform/ui/AttributeParser.h"

#include <cwctype>
#include <limits>

namespace ui {
namespace {

// Reads a signed decimal number at `pos`, skipping blanks; advances past it.
int readNumber(std::wstring_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    long long value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        value = value * 10 + (text[pos] - L'0');
        if (value > std::numeric_limits<int>::max()) {
            value = std::numeric_limits<int>::max();
        }
        ++pos;
    }
    return static_cast<int>(negative ? -value : value);
}

void skipSeparator(std::wstring_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] != L',') {
        ++pos;
    }
    if (pos < text.size()) {
        ++pos;
    }
}

}  // namespace

int ParseInt(std::wstring_view text) {
    std::size_t pos = 0;
    return readNumber(text, pos);
}

bool ParseBool(std::wstring_view text) {
    return text == L"true" || text == L"1";
}

RECT ParseRect(std::wstring_view text) {
    std::size_t pos = 0;
    RECT rc;
    rc.left = readNumber(text, pos);
    skipSeparator(text, pos);
    rc.top = readNumber(text, pos);
    skipSeparator(text, pos);
    rc.right = readNumber(text, pos);
    skipSeparator(text, pos);
    rc.bottom = readNumber(text, pos);
    return rc;
}

SIZE ParseSize(std::wstring_view text) {
    std::size_t pos = 0;
    SIZE size;
    size.cx = readNumber(text, pos);
    skipSeparator(text, pos);
    size.cy = readNumber(text, pos);
    return size;
}

std::uint32_t ParseColor(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'#')) {
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (wchar_t c : text) {
        int digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            break;
        }
        if (++digits > 8) {
            break;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (digits == 6) {
        value |= 0xFF000000u;
    }
    return value;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text) {
    std::vector<std::pair<std::wstring, std::wstring>> result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::iswspace(text[pos])) {
            ++pos;
        }
        const std::size_t nameStart = pos;
        while (pos < text.size() && text[pos] != L'=' && !std::iswspace(text[pos])) {
            ++pos;
        }
        std::wstring name(text.substr(nameStart, pos - nameStart));
        while (pos < text.size() && std::iswspace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != L'=') {
            break;
        }
        ++pos;
        while (pos < text.size() && std::iswspace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || (text[pos] != L'"' && text[pos] != L'\'')) {
            break;
        }
        const wchar_t quote = text[pos++];
        const std::size_t valueStart = pos;
        while (pos < text.size() && text[pos] != quote) {
            ++pos;
        }
        if (pos >= text.size()) {
            break;  // unterminated value: the rest is not trusted
        }
        if (!name.empty()) {
            result.emplace_back(std::move(name),
                                std::wstring(text.substr(valueStart, pos - valueStart)));
        }
        ++pos;
    }
    return result;
}

}  // namespace ui
