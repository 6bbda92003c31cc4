#include "src/Common/LanguageFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(LanguageFormatTest, FillsFieldsByPosition) {
    struct Case {
        const wchar_t* sentence;
        std::vector<std::wstring> fields;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"**1** of **2**", {L"5 MB", L"9 MB"}, L"5 MB of 9 MB"},
        {L"**2** में से **1**", {L"5", L"9"}, L"9 में से 5"},
        {L"**1** and **1**", {L"x"}, L"x and x"},
        // A marker without a field, or not a marker at all, stays as written.
        {L"**3** **1**", {L"a"}, L"**3** a"},
        {L"**0** ** 1** ***1**", {L"a"}, L"**0** ** 1** *a"},
        {L"**1234** **1", {L"a"}, L"**1234** **1"},
        // What a field brings is never read as a marker again.
        {L"Error **1** · log: **2**",
         {L"**2**", L"/tmp/**1**.log"},
         L"Error **2** · log: /tmp/**1**.log"},
        {L"", {L"a"}, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageFormat::WithFields(c.sentence, c.fields), c.expected)
            << platform::Narrow(c.sentence);
    }
}

}  // namespace
