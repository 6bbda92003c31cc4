/*
 * Pins the text helpers of the platform layer: conversion between UTF-8 and wide strings, ASCII
 * case folding and trimming, Base64 decoding, percent-encoding and reading leading numbers. The
 * tests are independent of one another and mostly run tables of input and expected output. Much of
 * their weight lies on bad input, which has a fixed result in each helper: a replacement
 * character, an empty string, zero or the nearest limit.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

using platform::Utf8ToWide;
using platform::WideToUtf8;

TEST(TextConversion, RoundTripsEveryPlane) {
    const std::wstring samples[] = {L"", L"plain", L"Kelvo Snapword", L"日本語", L"العربية",
                                    L"हिंदी", L"ภาษาไทย", L"Čeština", L"\U0001F600 emoji"};
    for (const auto& text : samples) {
        EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    }
    // A round trip alone would also pass if both directions shared the same mistake, so one known
    // encoding is checked byte by byte.
    EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xC3\xA9");
}

TEST(TextConversion, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        // A broken sequence gives one U+FFFD as a whole, not one per byte: the three surrogate
        // bytes and the four bytes beyond the range each yield a single character. The first input
        // is split into two literals because "\xFFb" would be read as one longer hex escape.
        std::string input;
        std::wstring expected;
    } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},         // byte that never starts a sequence
        {"\xC3", L"\uFFFD"},                // truncated two-byte sequence
        {"\xE6\x97", L"\uFFFD"},            // truncated three-byte sequence
        {"\xC0\xAF", L"\uFFFD"},            // overlong encoding of '/'
        {"\xED\xA0\x80", L"\uFFFD"},        // UTF-16 surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},    // beyond U+10FFFF
        {"x\xC3(", L"x\uFFFD("},            // continuation byte missing, next char kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.input;
    }
}

TEST(TextConversion, InvalidWideCodePointsBecomeReplacementCharacters) {
    std::wstring text = L"a";
    // The values are pushed as numbers because a universal character name may not denote a
    // surrogate or a value past U+10FFFF. Each becomes EF BF BD, the UTF-8 form of U+FFFD.
    text.push_back(static_cast<wchar_t>(0xD800));
    text.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(WideToUtf8(text), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCase, FoldsAsciiOnly) {
    EXPECT_EQ(platform::ToLowerAscii(std::string("DL.Example.COM")), "dl.example.com");
    // The B is folded but the Ä is kept, so the result does not depend on the locale.
    EXPECT_EQ(platform::ToLowerAscii(std::wstring(L"ÄB")), L"Äb");
    EXPECT_TRUE(platform::EqualsIgnoreCaseAscii(std::string("Settings"), std::string("SETTINGS")));
    EXPECT_FALSE(platform::EqualsIgnoreCaseAscii(std::string("Setting"), std::string("Settings")));
    EXPECT_EQ(platform::TrimBlanks(std::string(" \t v \r\n")), "v");
}

TEST(TextBase64, DecodesTheStandardAlphabetAndRefusesOtherText) {
    // A character outside the alphabet voids the whole result: "QU JD" gives nothing, not the part
    // before the blank. In "+/8=" the values 62, 63 and 60 form 111110 111111 111100, whose first
    // 16 bits are FB FF.
    const struct {
        const char* encoded;
        const char* decoded;
    } cases[] = {
        {"", ""},
        {"aHR0cDovL2dlby5leGFtcGxlL2pzb24v", "http://geo.example/json/"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"+/8=", "\xFB\xFF"},
        {"QQ==trailing", "A"},  // decoding stops at the padding
        {"QU JD", ""},          // a blank is not in the alphabet
        {"QUJD\n", ""},
        {"QUJ-", ""},  // URL-safe alphabet is not the standard one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DecodeBase64(c.encoded), c.decoded) << c.encoded;
    }
}

TEST(TextPercentEncoding, KeepsUnreservedAndChosenBytes) {
    const struct {
        // A std::string with an explicit length is needed for the case with a zero byte, which
        // would end a C string.
        std::string text;
        std::string alsoPlain;
        platform::HexCase hexCase;
        std::string encoded;
    } cases[] = {
        {"azAZ09-_.~", "", platform::HexCase::Upper, "azAZ09-_.~"},
        {"a b&c=d/e%", "", platform::HexCase::Upper, "a%20b%26c%3Dd%2Fe%25"},
        {std::string("\0\xFF", 2), "", platform::HexCase::Upper, "%00%FF"},
        {"/opt/a b", "/", platform::HexCase::Upper, "/opt/a%20b"},
        {"a=b&c\xC3\xA4", "=&", platform::HexCase::Lower, "a=b&c%c3%a4"},
        {"", "", platform::HexCase::Upper, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PercentEncode(c.text, c.alsoPlain, c.hexCase), c.encoded) << c.text;
    }
}

TEST(TextNumbers, LeadingIntegersReadLikeAtoi) {
    struct Case {
        const wchar_t* text;
        int32_t expected;
    };
    // Values out of range stop at the nearest limit. The minimum is written as -2147483647 - 1
    // because 2147483648 does not fit in an int.
    const Case cases[] = {
        {L"582", 582},
        {L"", 0},
        {L"abc", 0},
        {L"  42", 42},
        {L"\t-5", -5},
        {L"+7", 7},
        {L"12abc", 12},
        {L"- 3", 0},
        {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},
        {L"-2147483648", -2147483647 - 1},
        {L"\x0663", 0},  // a non-ASCII digit is not a digit
        {L"\n\v\f\r 9", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::LeadingInt32(c.text), c.expected) << platform::Narrow(c.text);
    }
    EXPECT_EQ(platform::LeadingInt64(L"5368709120"), 5368709120LL);
    EXPECT_EQ(platform::LeadingInt64(L""), 0);
    EXPECT_EQ(platform::LeadingInt64(L"-99999999999999999999"), INT64_MIN);
    // One more than the largest 64-bit value, so this tests the clamp right at its edge.
    EXPECT_EQ(platform::LeadingInt64(L"9223372036854775808"), INT64_MAX);
    EXPECT_EQ(platform::LeadingDecimal(L" 5"), 0);  // the reader itself skips nothing
}
