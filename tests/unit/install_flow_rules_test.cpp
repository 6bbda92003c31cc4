#include "src/Common/InstallFlow.h"

#include <gtest/gtest.h>

#include "platform/CommandLine.h"
#include "platform/Text.h"

namespace {

using InstallFlow::InstallerArguments;

InstallerArguments Arguments(const std::wstring& dir) {
    InstallerArguments arguments;
    arguments.installDir = dir;
    arguments.languageCode = "jp";
    arguments.logPath = L"/tmp/kelvo/Kelvo Snapword_Setup_20261215093005.log";
    arguments.trackingValue = L"\"bl-downloader_ab12.exe\"";
    return arguments;
}

// The switches an installer receives after its folder switch, for `arguments`.
std::vector<std::wstring> After(std::wstring dirSwitch) {
    return {L"/VERYSILENT", L"/SP-",
            L"/NORESTART",  std::move(dirSwitch),
            L"/LANG=jp",    L"/LOG=/tmp/kelvo/Kelvo Snapword_Setup_20261215093005.log",
            L"/sptrack",    L"bl-downloader_ab12.exe"};
}

TEST(InstallFlowRulesTest, CommandLineReachesTheInstallerAsSeparateArguments) {
    const InstallFlow::CommandLine line =
        InstallFlow::InstallerCommandLine(Arguments(L"/opt/Kelvo Snapword"));
    EXPECT_EQ(line.line,
              L" /VERYSILENT /SP- /NORESTART /DIR=\"/opt/Kelvo Snapword/\" /LANG=jp"
              L" /LOG=\"/tmp/kelvo/Kelvo Snapword_Setup_20261215093005.log\""
              L" /sptrack \"bl-downloader_ab12.exe\"");
    EXPECT_TRUE(line.placed());
    EXPECT_TRUE(line.fits());
    EXPECT_EQ(platform::SplitArguments(line.line), After(L"/DIR=/opt/Kelvo Snapword/"));
}

TEST(InstallFlowRulesTest, EveryFolderReachesTheInstallerExactlyOrIsRefused) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* received;  // the /DIR= value; null: refused
    };
    const Case cases[] = {
        {L"/opt/Kelvo/", L"/opt/Kelvo/"},
        {L"/opt/Kelvo//", L"/opt/Kelvo/"},
        {L"/home/ana/Programme mit  zwei Leerzeichen",
         L"/home/ana/Programme mit  zwei Leerzeichen/"},
        {L"/home/ana/Καλημέρα/日本語/ملف", L"/home/ana/Καλημέρα/日本語/ملف/"},
        {L"/opt/../tmp/x", L"/opt/../tmp/x/"},  // the installer's own folder rules apply to it
        {L"/opt/a\\b", L"/opt/a\\b/"},          // backslashes away from the quote stay single
        {L"/opt/tab\there", nullptr},
        {L"/opt/new\nline", nullptr},
        {L"/opt/\x7f", nullptr},
        {L"/opt/\x85", nullptr},
        {L"/opt/x\" /DIR=\"/tmp/elsewhere", nullptr},
        {L"/opt/x\"", nullptr},
    };
    for (const Case& c : cases) {
        const InstallFlow::CommandLine line =
            InstallFlow::InstallerCommandLine(Arguments(c.folder));
        if (c.received == nullptr) {
            EXPECT_FALSE(line.placed()) << platform::Narrow(c.folder);
            EXPECT_EQ(line.unplaceable, "install folder");
            EXPECT_TRUE(line.line.empty());
            continue;
        }
        ASSERT_TRUE(line.placed()) << platform::Narrow(c.folder);
        EXPECT_EQ(platform::SplitArguments(line.line), After(L"/DIR=" + std::wstring(c.received)))
            << platform::Narrow(line.line);
    }
}

TEST(InstallFlowRulesTest, LogFileAndTrackingValueAreRefusedOrPassedExactly) {
    // A product name from the update service that would add a switch of its own.
    InstallerArguments arguments = Arguments(L"/opt/Kelvo");
    arguments.logPath = L"/tmp/kelvo/x\" /DIR=\"/tmp/evil_Setup_1.log";
    EXPECT_EQ(InstallFlow::InstallerCommandLine(arguments).unplaceable, "log file");
    arguments = Arguments(L"/opt/Kelvo");
    arguments.logPath.clear();
    arguments.trackingValue = L"null";
    const InstallFlow::CommandLine line = InstallFlow::InstallerCommandLine(arguments);
    EXPECT_EQ(line.line,
              L" /VERYSILENT /SP- /NORESTART /DIR=\"/opt/Kelvo/\" /LANG=jp /sptrack null");
    arguments.trackingValue = L"null /DIR=/tmp";
    EXPECT_EQ(InstallFlow::InstallerCommandLine(arguments).unplaceable, "tracking value");
    arguments.trackingValue = L"null";
    arguments.languageCode = "en /DIR=/tmp";
    EXPECT_EQ(InstallFlow::InstallerCommandLine(arguments).unplaceable, "language code");

    // Backslashes before a closing quotation mark are doubled, so they stay what they were.
    EXPECT_EQ(InstallFlow::QuotedArgument(L"a\\b\\"), L"\"a\\b\\\\\"");
    EXPECT_EQ(platform::SplitArguments(*InstallFlow::QuotedArgument(L"a\\b\\\\")),
              std::vector<std::wstring>{L"a\\b\\\\"});
    EXPECT_EQ(InstallFlow::QuotedArgument(L"a\"b"), std::nullopt);
    // A downloader named with a quotation mark or a control character carries no campaign.
    EXPECT_EQ(InstallFlow::TrackingValue(true, "setup_a\"b.exe"), L"null");
    EXPECT_EQ(InstallFlow::TrackingValue(true, "setup_a\tb.exe"), L"null");
    EXPECT_EQ(platform::SplitArguments(InstallFlow::TrackingValue(true, "setup_a\\.exe\\")),
              std::vector<std::wstring>{L"setup_a\\.exe\\"});
}

TEST(InstallFlowRulesTest, SubProgramLineKeepsItsFolderAndLogOrIsRefused) {
    const InstallFlow::CommandLine line = InstallFlow::SubProgramCommandLine(
        L"/opt/Kelvo Snapword/Notes", "de", L"/tmp/kelvo/kit_notes_2.1.0.exe.install.log", L"null");
    EXPECT_EQ(
        platform::SplitArguments(line.line),
        (std::vector<std::wstring>{
            L"/VERYSILENT", L"/SP-", L"/NORESTART", L"/DIR=/opt/Kelvo Snapword/Notes", L"/LANG=de",
            L"/LOG=/tmp/kelvo/kit_notes_2.1.0.exe.install.log", L"/sptrack", L"null"}));
    EXPECT_EQ(InstallFlow::SubProgramCommandLine(L"/opt/Kelvo/No\"tes", "de", L"/tmp/l", L"null")
                  .unplaceable,
              "sub-program folder");
    EXPECT_EQ(InstallFlow::SubProgramCommandLine(L"/opt/Kelvo/Notes", "de", L"/tmp/l\"", L"null")
                  .unplaceable,
              "log file");
}

TEST(InstallFlowRulesTest, LogNameAndTrackingValue) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    EXPECT_EQ(InstallFlow::InstallerLogFileName(L"Kelvo Snapword", when),
              L"Kelvo Snapword_Setup_20260102030405.log");
    EXPECT_EQ(InstallFlow::TrackingValue(true, "setup_abc.exe"), L"\"setup_abc.exe\"");
    EXPECT_EQ(InstallFlow::TrackingValue(true, "bl-downloader"), L"null");
    EXPECT_EQ(InstallFlow::TrackingValue(false, "setup_abc.exe"), L"null");
}

TEST(InstallFlowRulesTest, FingerprintDecidesWhetherThePackageIsReused) {
    struct Case {
        const char* line;
        bool stale;
    };
    const Case cases[] = {
        {"1.0.0.0###0123456789abcdef0123456789abcdef", false},
        {"1.0.0.0###0123456789ABCDEF0123456789ABCDEF", false},  // stored digest lower-cased
        {"1.0.0.0###fedcba9876543210fedcba9876543210", false},  // the second digest
        {"1.0.0.1###0123456789abcdef0123456789abcdef", true},   // another version
        {"1.0.0.0###ffffffffffffffffffffffffffffffff", true},   // another package
        {"1.0.0.0", true},                                      // no separator: both parts empty
        {"", true},
        {"1.0.0.0######", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            InstallFlow::FingerprintIsStale(c.line, L"1.0.0.0", L"0123456789abcdef0123456789abcdef",
                                            L"fedcba9876543210fedcba9876543210"),
            c.stale)
            << c.line;
    }
}

TEST(InstallFlowRulesTest, ProgressSpansShareTheBarBetweenPackageAndSubPrograms) {
    struct Case {
        bool hasSubPrograms;
        int downloadIndex;
        size_t count;
        int base;
        int span;
    };
    const Case cases[] = {
        {false, 0, 0, 0, 80}, {true, 0, 2, 0, 40}, {true, 1, 1, 40, 40}, {true, 1, 2, 40, 20},
        {true, 2, 2, 60, 20}, {true, 2, 1, 0, 80}, {true, 3, 2, 0, 80},
    };
    for (const auto& c : cases) {
        const auto span = InstallFlow::ProgressSpanFor(c.hasSubPrograms, c.downloadIndex, c.count);
        EXPECT_EQ(span.base, c.base) << c.downloadIndex << "/" << c.count;
        EXPECT_EQ(span.span, c.span) << c.downloadIndex << "/" << c.count;
    }
    EXPECT_EQ(InstallFlow::ProgressPercent(50, 100, {}), 40);
    EXPECT_EQ(InstallFlow::ProgressPercent(100, 100, {60, 20}), 80);
    EXPECT_EQ(InstallFlow::ProgressPercent(5, 0, {}), 0);
    EXPECT_EQ(InstallFlow::ProgressPercent(-5, 100, {}), 0);
    // Past 100 % it stays a bounded number (done may exceed total by a few segments).
    EXPECT_EQ(InstallFlow::ProgressPercent(INT64_MAX, 1, {}), 1000);
}

TEST(InstallFlowRulesTest, DurationBuckets) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0s"},        {1, "[1~10s]"},   {10, "[1~10s]"},        {11, "[11~20s]"},
        {20, "[11~20s]"}, {21, "[21~30s]"}, {3600, "[3591~3600s]"},
    };
    for (const auto& [seconds, bucket] : cases) {
        EXPECT_EQ(InstallFlow::DurationBucket(seconds), bucket) << seconds;
    }
    EXPECT_EQ(InstallFlow::TwoDecimals(12.3456), "12.34");
    EXPECT_EQ(InstallFlow::SizeText(3ull << 30), L"3.00 GB");
    EXPECT_EQ(InstallFlow::SizeText(5ull << 20), L"5.0 MB");
}

TEST(InstallFlowRulesTest, ExceptionReportKeepsReplyValuesInsideTheirField) {
    EXPECT_EQ(InstallFlow::ExceptionReportBody(
                  582, "MD5_Check_Fail_Cfg1",
                  "https://u.example/queryDownloaderV2?LanguageId=1033&SoftWareID=582",
                  "http://dl.example/p.exe&pid=1"),
              "pid=582&type=2&exception_code=MD5_Check_Fail_Cfg1&other="
              "https%3A%2F%2Fu.example%2FqueryDownloaderV2%3FLanguageId%3D1033%26SoftWareID%3D582,"
              "http%3A%2F%2Fdl.example%2Fp.exe%26pid%3D1");
}

}  // namespace
