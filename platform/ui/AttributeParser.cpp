#include "platform/ui/AttributeParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>
#include <limits>

#include "platform/Text.h"

namespace ui {
namespace {

// The numbers of a comma-separated list ("l,t,r,b"), each read by ParseInt; missing ones are 0.
template <std::size_t N>
std::array<int, N> parseNumberList(std::wstring_view text) {
    std::array<int, N> numbers{};
    for (int& number : numbers) {
        const std::size_t comma = text.find(L',');
        number = ParseInt(text.substr(0, comma));
        text = comma == std::wstring_view::npos ? std::wstring_view() : text.substr(comma + 1);
    }
    return numbers;
}

}  // namespace

int ParseInt(std::wstring_view text) {
    // Only spaces and tabs may stand before the number; the limits are symmetric, so that a skin
    // number can be negated without overflowing.
    const std::size_t start = std::min(text.find_first_not_of(L" \t"), text.size());
    constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
    return static_cast<int>(
        std::clamp<std::int64_t>(platform::LeadingDecimal(text.substr(start)), -kLimit, kLimit));
}

bool ParseBool(std::wstring_view text) {
    return text == L"true" || text == L"1";
}

RECT ParseRect(std::wstring_view text) {
    const auto [left, top, right, bottom] = parseNumberList<4>(text);
    return RECT{left, top, right, bottom};
}

SIZE ParseSize(std::wstring_view text) {
    const auto [cx, cy] = parseNumberList<2>(text);
    return SIZE{cx, cy};
}

std::uint32_t ParseColor(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'#')) {
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        text.remove_prefix(2);
    }
    // A colour has at most eight digits: a longer run is read as its first eight. Exactly six
    // digits are a colour without alpha, which is opaque.
    std::size_t digits = 0;
    platform::LeadingHex32(text, &digits);
    const std::uint32_t value = platform::LeadingHex32(text.substr(0, 8));
    return digits == 6 ? value | 0xFF000000u : value;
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
