#include <gtest/gtest.h>

#include "platform/CommandLine.h"

using platform::CommandLineToArgv;
using platform::SplitArguments;

TEST(CommandLine, ArgumentRules) {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"a b\tc", {L"a", L"b", L"c"}},
        {L"  spaced   out  ", {L"spaced", L"out"}},
        {LR"("C:\Program Files\x" /SILENT)", {LR"(C:\Program Files\x)", L"/SILENT"}},
        {LR"(/DIR="C:\Program Files\Kelvo" /LANG=en)",
         {LR"(/DIR=C:\Program Files\Kelvo)", L"/LANG=en"}},
        {LR"(a\\b c\d)", {LR"(a\\b)", LR"(c\d)"}},    // backslashes without a quote stay
        {LR"(a\"b)", {LR"(a"b)"}},                    // odd count: literal quote
        {LR"(a\\"b c")", {LR"(a\b c)"}},              // even count: quote opens
        {LR"(a\\\"b)", {LR"(a\"b)"}},                 // 3 -> one backslash and a quote
        {LR"("dir\\" next)", {LR"(dir\)", L"next"}},  // folder ending in a backslash
        {LR"("" x)", {L"", L"x"}},                    // empty quoted argument
        {LR"("a""b" c)", {LR"(a"b)", L"c"}},          // doubled quote inside quotes
        {LR"("unbalanced quote runs to the end)", {L"unbalanced quote runs to the end"}},
        {LR"(a"b c)", {L"ab c"}},
        {LR"(trailing\)", {LR"(trailing\)"}},
        {L"\"", {L""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitArguments(c.line), c.arguments);
    }
}

TEST(CommandLine, ProgramNameTakesQuotesWithoutEscapes) {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"", {}},
        {LR"("C:\dir\\" a\"b)", {LR"(C:\dir\\)", LR"(a"b)"}},
        {LR"(prog\"x y)", {LR"(prog\x y)"}},  // no escapes; an opened quote keeps it going
        {LR"(setup.exe /VERYSILENT "/DIR=a b")", {L"setup.exe", L"/VERYSILENT", L"/DIR=a b"}},
        {L" leading", {L"", L"leading"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandLineToArgv(c.line), c.arguments);
    }
}
