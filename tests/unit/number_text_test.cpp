// Number fields of language texts: the value goes into the first floating-point field only, and
// nothing else in the text is ever read as a printf directive.
#include "src/NumberText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const wchar_t* format;
    double value;
    const wchar_t* expected;
};

TEST(NumberTextTest, FillsTheFirstFloatFieldAndKeepsEverythingElse) {
    const Case cases[] = {
        {L"Space available : %.1fGB", 12.34, L"Space available : 12.3GB"},
        {L"{c #8BD06B}%0.f%%{/c} completed", 45.0, L"{c #8BD06B}45%{/c} completed"},
        {L"%0.f%%", 99.6, L"100%"},
        {L"空き容量 : %.1f GB", 0.0, L"空き容量 : 0.0 GB"},
        {L"%5.2f|%-6.1f|", 3.14159, L" 3.14|%-6.1f|"},  // the second field stays as written
        {L"no field", 1.0, L"no field"},
        {L"", 1.0, L""},
        // Directives that would read other arguments or write memory are kept as text.
        {L"%s %n %d %x %p %.1fGB", 2.5, L"%s %n %d %x %p 2.5GB"},
        {L"%*.*f %.1f", 2.5, L"%*.*f 2.5"},
        {L"%100f %.1f", 2.5, L"%100f 2.5"},  // widths beyond 64 are not fields
        {L"%.1000f", 2.5, L"%.1000f"},
        {L"trailing %", 1.0, L"trailing %"},
        {L"%.", 1.0, L"%."},
        {L"%64.0f", 1e308, nullptr},  // the widest double fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
        const std::wstring text = FormatNumberText(c.format, c.value);
        if (c.expected != nullptr) {
            EXPECT_EQ(text, c.expected);
        } else {
            EXPECT_EQ(text.size(), 309u);
        }
    }
}

}  // namespace
