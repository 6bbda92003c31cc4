#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Process.h"
#include "tests/support/TempDir.h"

using platform::ChildProcess;

TEST(ChildProcess, PassesSplitArgumentsAndReportsTheExitStatus) {
    bltest::TempDir dir;
    // The script writes each argument on its own line, so the split is visible exactly.
    auto child = ChildProcess::Start(
        "/bin/sh",
        LR"(-c "printf '%s\n' \"$@\" > args; pwd > where; exit 3" sh "two words" a\"b "")",
        dir.path());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->wait(-1), ChildProcess::WaitResult::Exited);
    EXPECT_TRUE(child->hasExited());
    EXPECT_EQ(child->exitCode(), 3);
    EXPECT_EQ(bltest::ReadFile(dir.file("args")), "two words\na\"b\n\n");
    EXPECT_EQ(bltest::ReadFile(dir.file("where")), dir.path() + "\n");
    EXPECT_EQ(child->wait(0), ChildProcess::WaitResult::Exited);  // asking again is harmless
}

TEST(ChildProcess, BoundedWaitTimesOutAndTheChildCanBeEnded) {
    auto child = ChildProcess::Start("/bin/sleep", L"30");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->wait(50), ChildProcess::WaitResult::TimedOut);
    EXPECT_FALSE(child->hasExited());
    EXPECT_TRUE(child->terminate());
    EXPECT_EQ(child->wait(10000), ChildProcess::WaitResult::Exited);
    EXPECT_EQ(child->exitCode(), 128 + 15);
}

TEST(ChildProcess, MissingProgramIsReportedNotStarted) {
    int error = 0;
    EXPECT_EQ(ChildProcess::Start("/nonexistent/setup.exe", L"/SILENT", {}, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    bltest::TempDir dir;
    EXPECT_EQ(ChildProcess::Start("/bin/true", L"", dir.file("missing-folder"), &error), nullptr);
}

TEST(ProcessList, NamesRunningExecutablesAndCanBeFaked) {
    const auto processes = platform::ListProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const auto& entry) { return entry.pid == getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->exeFileName, "platform_process_test");

    platform::SetProcessListForTesting(std::vector<platform::ProcessEntry>{{42, "Kelvo.exe"}});
    EXPECT_EQ(platform::ListProcesses().size(), 1u);
    EXPECT_EQ(platform::ListProcesses()[0].exeFileName, "Kelvo.exe");
    platform::SetProcessListForTesting(std::nullopt);
    EXPECT_GT(platform::ListProcesses().size(), 1u);
}
