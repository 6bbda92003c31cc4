#include "src/Common/LanguageFormat.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

TEST(LanguageFormatTest, FillsTheFirstNumberOnly) {
    struct Case {
        const wchar_t* sentence;
        double value;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"Installing %0.f%%", 45, L"Installing 45%"},
        {L"Installing %0.f%%", 99.6, L"Installing 100%"},
        {L"Free: %.1fGB", 12.345, L"Free: 12.3GB"},
        {L"%d files", 7.9, L"7 files"},
        {L"%0.f and %0.f", 3, L"3 and %0.f"},
        {L"no placeholder", 3, L"no placeholder"},
        {L"ends with %", 3, L"ends with %"},
        // Conversions of another kind are text, never read as arguments.
        {L"%s %n %p %0.f", 5, L"%s %n %p 5"},
        // An absurd width is left as written instead of producing a huge text.
        {L"%999999999f", 1, L"%999999999f"},
        {L"%100f %.1f", 2.5, L"%100f 2.5"},
        {L"%.1000f", 2.5, L"%.1000f"},
        {L"%*.*f %.1f", 2.5, L"%*.*f 2.5"},
        {L"%5.2f|%-6.1f|", 3.14159, L" 3.14|%-6.1f|"},
        {L"%.", 1, L"%."},
        {L"空き容量 : %.1f GB", 0, L"空き容量 : 0.0 GB"},
        // Whole-number fields take a clamped value; the widest double is printed whole.
        {L"%d", 1e300, L"9223372036854774784"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageFormat::WithNumber(c.sentence, c.value), c.expected)
            << platform::Narrow(c.sentence);
    }
    EXPECT_EQ(LanguageFormat::WithNumber(L"%64.0f", 1e308).size(), 309u);
}

TEST(LanguageFormatTest, FillsTheFirstText) {
    EXPECT_EQ(LanguageFormat::WithText(L"Required: %s", L"2.3M"), L"Required: 2.3M");
    EXPECT_EQ(LanguageFormat::WithText(L"%s / %s", L"a"), L"a / %s");
    EXPECT_EQ(LanguageFormat::WithText(L"%d%% %ls", L"x"), L"%d% x");
    EXPECT_EQ(LanguageFormat::WithText(L"[%5s]", L"ab"), L"[   ab]");
    EXPECT_EQ(LanguageFormat::WithText(L"", L"ab"), L"");
}

}  // namespace
