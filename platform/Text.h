// Wide and narrow text. Wide text is std::wstring (UTF-32 here); the narrow "ANSI code page" of
// the program is UTF-8, so every narrow conversion is a UTF-8 conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 of a wide text; code points that are not valid (surrogates, > U+10FFFF) become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Wide text of UTF-8; every malformed or truncated sequence becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// The narrow form used for logs, URLs and paths handed to libraries.
inline std::string Narrow(std::wstring_view text) {
    return WideToUtf8(text);
}
inline std::wstring Widen(std::string_view text) {
    return Utf8ToWide(text);
}

// ASCII-only case folding: locale-independent, leaves other characters alone.
std::string ToLowerAscii(std::string_view text);
std::wstring ToLowerAscii(std::wstring_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool EqualsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b);

// Leading and trailing blanks (space, tab, CR, LF) removed.
std::string TrimBlanks(std::string_view text);
std::wstring TrimBlanks(std::wstring_view text);

// Standard base64 (RFC 4648). Decoding stops at the first "="; text with any other character
// outside the alphabet gives "".
std::string DecodeBase64(std::string_view text);

// The decimal number at the very start of `text`, nothing skipped before it: one "+" or "-",
// then ASCII digits up to the first other character; 0 without digits. A value beyond 64 bits
// saturates at its limit. The number rules of files and skins are fronts of this one reader.
int64_t LeadingDecimal(std::wstring_view text);

// A number read the way atoi reads it: C blanks (space, \t, \n, \v, \f, \r), then
// LeadingDecimal. A value beyond the type's range saturates at its limit.
int32_t LeadingInt32(std::wstring_view text);
int64_t LeadingInt64(std::wstring_view text);

// The hexadecimal number at the very start of `text`, nothing skipped before it: ASCII hex
// digits of either case up to the first other character; 0 without digits. A value beyond 32
// bits saturates at 0xFFFFFFFF. `digitCount`, when given, gets how many digits were read.
// The colour rules of files and skins are fronts of this one reader.
uint32_t LeadingHex32(std::wstring_view text, size_t* digitCount = nullptr);

// Every byte outside the unreserved set (letters, digits, "-", "_", ".", "~") and outside
// `alsoPlain` as "%XX", so the text stays one value inside a query or a form body (or, with "/"
// plain, one path). Upper-case hex digits unless `hexCase` asks for lower case.
enum class HexCase { Upper, Lower };
std::string PercentEncode(std::string_view text, std::string_view alsoPlain = {},
                          HexCase hexCase = HexCase::Upper);

}  // namespace platform
