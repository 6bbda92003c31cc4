/*
 * Checks how a run's log is named and what its lines look like. The naming tests are plain text
 * conversions; the file test points the process-wide default logger of Easylogging++ at a
 * temporary file, writes from two threads, flushes and reads the file back. That order matters,
 * and so does the reset at the end, because the logger keeps its configuration for the tests that
 * follow.
 */
#include "src/usage/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// A final newline adds no empty line, so the size is the number of lines written.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Builds the time from local calendar fields, so the expected stamps hold in whatever time zone
// the test runs.
system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                   int millis) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies; 0 would shift summer
    // times by an hour where it does.
    local.tm_isdst = -1;
    // mktime knows only whole seconds, so the milliseconds are added afterwards.
    return system_clock::from_time_t(std::mktime(&local)) + milliseconds(millis);
}

// Each field is padded with zeros: 2026, 01, 02, 03, 04, 05 and 006 make 4 + 5 * 2 + 3 = 17
// digits. The fixed width makes stamps sort by time as text.
TEST(DiagnosticLogNames, RunStampHasSeventeenDigitsWithMilliseconds) {
    EXPECT_EQ(DiagnosticLog::FormatRunStamp(LocalTime(2026, 1, 2, 3, 4, 5, 6)),
              L"20260102030405006");
    EXPECT_EQ(DiagnosticLog::FormatRunStamp(LocalTime(2026, 12, 31, 23, 59, 59, 999)),
              L"20261231235959999");
    // Two runs in the same second get different stamps and so different log files.
    const auto second = LocalTime(2026, 12, 15, 10, 0, 0, 0);
    EXPECT_NE(DiagnosticLog::FormatRunStamp(second + milliseconds(1)),
              DiagnosticLog::FormatRunStamp(second + milliseconds(2)));
}

TEST(DiagnosticLogNames, LogFileNameReplacesThePackageExtension) {
    struct Case {
        const wchar_t* package;
        const wchar_t* log;
    };
    const Case cases[] = {
        {L"snapword_kelvo_20261215105431123.exe", L"snapword_kelvo_20261215105431123.log"},
        {L"snapword_kelvo_20261215105431123.apk", L"snapword_kelvo_20261215105431123.log"},
        {L"_20261215105431123.apk", L"_20261215105431123.log"},
        {L"abc", L".log"},
    };
    // "abc" has no extension, and nothing of it is kept in the log's name.
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticLog::LogFileName(c.package), c.log);
    }
    // The folder may end in a slash or not; the path gets exactly one.
    EXPECT_EQ(DiagnosticLog::LogPath(L"/tmp/snapword_kelvo", L"a_1.exe"),
              "/tmp/snapword_kelvo/a_1.log");
    EXPECT_EQ(DiagnosticLog::LogPath(L"/tmp/snapword_kelvo/", L"a_1.exe"),
              "/tmp/snapword_kelvo/a_1.log");
}

TEST(DiagnosticLogFile, LinesCarryTimeThreadAndMessage) {
    bltest::TempDir dir;
    const std::string path = DiagnosticLog::LogPath(platform::Widen(dir.file("pkg")), L"p_1.exe");
    DiagnosticLog::Configure(path);
    DiagnosticLog::WriteHeader({"2.5.0.1", true, 4242, 1920, 1080, 1.5, 582, 188, 1033});
    // Joined at once, so the worker's line is in the log before the flush and comes last.
    std::thread([] { BL_LOG << " from a worker"; }).join();
    // The file is read separately from the logger, and lines still in its buffer would be missed.
    el::Loggers::getLogger("default")->flush();

    const auto lines = Lines(bltest::ReadFile(path));
    // Three header lines and the worker's one; the indexes below rely on it.
    ASSERT_EQ(lines.size(), 4u);
    const std::regex format(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}--\[Thread\]\((\d+)\) (.*))");
    std::smatch match;
    std::vector<std::string> messages;
    std::vector<std::string> threads;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, match, format)) << line;
        // The match points into line, so both groups are copied out before the next round.
        threads.push_back(match[1]);
        messages.push_back(match[2]);
    }
    EXPECT_EQ(messages[0], " Downloader version: 2.5.0.1, 64Bit: True, proc_id=4242");
    EXPECT_EQ(messages[1], " Screen: 1920*1080, 1.5");
    EXPECT_EQ(messages[2],
              " Request For Product Config -- [Downloader Id]: 582 [Site Id]: 188 [Language Id]: "
              "1033");
    EXPECT_EQ(messages[3], " from a worker");
    // Thread ids differ from run to run, so they are only compared with each other.
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_NE(threads[0], threads[3]);

    // The default logger outlives this test, whose temporary file must not receive later tests'
    // lines.
    el::Configurations defaults;
    defaults.setToDefault();
    el::Loggers::reconfigureLogger("default", defaults);
}

}  // namespace
