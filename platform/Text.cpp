/*
 * Converts between UTF-8 and wide text and provides small parsers and encoders that do not depend
 * on the locale. Malformed input never raises an error here: text conversions put U+FFFD in its
 * place, number readers stop at the first foreign character and saturate, and the base64 decoder
 * returns an empty string. The public functions are mostly thin fronts over shared helpers, so a
 * change to trimmed, lowerAscii or LeadingDecimal reaches several of them.
 */
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isValidCodePoint(char32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Picks the shortest form that holds the code point, six bits per continuation byte. U+20AC takes
// three bytes: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, giving E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (!isValidCodePoint(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

template <typename String, typename View>
String trimmed(View text) {
    auto isBlank = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // Stops at `begin`, so a text of blanks only gives an empty result.
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return String(text.substr(begin, end - begin));
}

template <typename Char>
Char lowerAscii(Char c) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z whether char is signed or not, so
    // they pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // A negative wchar_t becomes a huge unsigned value here and is then replaced as invalid.
        appendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(c)));
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes
        // to 0, which is below 0x80, and is replaced.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead byte that no valid sequence starts with, costs
            // one replacement and one byte.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!ok || c < minimum || !isValidCodePoint(c)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // A complete but invalid sequence is skipped whole. A broken one resumes at the byte
            // that broke it, so E2 82 41 gives U+FFFD and then "A". Either way at least one byte
            // is consumed and the loop ends.
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i = j;
    }
    return out;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii<char>);
    return out;
}

std::wstring ToLowerAscii(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii<wchar_t>);
    return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool EqualsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string TrimBlanks(std::string_view text) {
    return trimmed<std::string>(text);
}
std::wstring TrimBlanks(std::wstring_view text) {
    return trimmed<std::wstring>(text);
}

// Collects six bits per character and emits a byte whenever eight are waiting. "QQ==" gives 16
// twice: 12 bits with the value 1040, shifted right by 4 to 65, which is "A"; the 4 bits left over
// are dropped. Missing padding is accepted.
std::string DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            // Blanks and line breaks count as foreign too. The caller cannot tell this result from
            // that of an empty text.
            return {};
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        // At most 6 bits wait between characters, so one byte per step is enough; older bits
        // shifted out of the top of `bits` were already emitted.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

int64_t LeadingDecimal(std::wstring_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Accumulated as a negative number so that the minimum value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int64_t digit = text[i] - L'0';
        // Tests whether the next step would pass the minimum, without overflowing itself. Division
        // rounds toward zero, so after 922337203685477580 a digit 8 still fits, while a 9
        // saturates.
        if (value < (kMin + digit) / 10) {
            return negative ? kMin : kMax;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // The minimum has no positive counterpart, so negating it would overflow; 9223372036854775808
    // therefore gives the maximum.
    return value == kMin ? kMax : -value;
}

int64_t LeadingInt64(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) {
        ++i;
    }
    return LeadingDecimal(text.substr(i));
}

int32_t LeadingInt32(std::wstring_view text) {
    // Clamping the 64-bit result keeps 3000000000 from wrapping to a negative number; it gives
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(LeadingInt64(text),
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

uint32_t LeadingHex32(std::wstring_view text, size_t* digitCount) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    size_t digits = 0;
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
        // Capping at each step keeps the product well inside 64 bits, and a capped value stays
        // capped. Digits are still counted: "1FFFFFFFF" gives 0xFFFFFFFF and a count of 9.
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), kMax);
        ++digits;
    }
    if (digitCount != nullptr) {
        *digitCount = digits;
    }
    return static_cast<uint32_t>(value);
}

std::string PercentEncode(std::string_view text, std::string_view alsoPlain, HexCase hexCase) {
    const char* const kHex = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        // Unsigned, because bytes from 0x80 up could otherwise be negative and index before the
        // start of kHex. The byte C3 becomes "%C3".
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' ||
            alsoPlain.find(byte) != std::string_view::npos) {
            out.push_back(byte);
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

}  // namespace platform
