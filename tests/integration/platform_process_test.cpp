/*
 * Starts real programs from /bin and checks how they are launched, waited for and ended. A child
 * is started either from a path or from a ProgramFile, which is opened first and keeps referring
 * to the same file even if its path later changes. The scripts leave their arguments and working
 * folder in files in a temporary folder, which are read only after the wait, when the child has
 * finished writing. The process list is tested both live and with a substituted list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Process.h"
#include "platform/ProgramFile.h"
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
    // The empty line at the end is the "" argument, which must not be dropped.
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
    // A child ended by a signal reports 128 plus the signal number, as shells do; SIGTERM is 15,
    // which gives 143.
    EXPECT_EQ(child->exitCode(), 128 + 15);
}

TEST(ChildProcess, MissingProgramIsReportedNotStarted) {
    int error = 0;
    EXPECT_EQ(ChildProcess::Start("/nonexistent/setup.exe", L"/SILENT", {}, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    bltest::TempDir dir;
    // The program exists this time; a working folder that does not exist is enough to make the
    // start fail.
    EXPECT_EQ(ChildProcess::Start("/bin/true", L"", dir.file("missing-folder"), &error), nullptr);
}

TEST(ChildProcess, StartsTheCheckedFileWhateverItsPathNamesNow) {
    namespace fs = std::filesystem;
    bltest::TempDir dir;
    const std::string setup = dir.file("setup");
    fs::copy_file("/bin/sh", setup);
    std::unique_ptr<platform::ProgramFile> checked = platform::ProgramFile::Open(setup);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->path(), setup);
    // Someone puts another program in its place, then takes the path away altogether.
    fs::copy_file("/bin/false", dir.file("other"));
    // The rename swaps the directory entry only; the file opened before it lives on. Had the path
    // been used again, /bin/false would have run, with exit code 1 and no args file.
    fs::rename(dir.file("other"), setup);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto child = ChildProcess::Start(
            *checked, LR"(-c "printf '%s\n' \"$0\" \"$@\" > args; exit 3" "two words" a\"b)",
            dir.path());
        ASSERT_NE(child, nullptr);
        // In a process group of its own (it is not reaped before the wait).
        EXPECT_EQ(::getpgid(child->pid()), child->pid());
        EXPECT_EQ(child->wait(-1), ChildProcess::WaitResult::Exited);
        EXPECT_EQ(child->exitCode(), 3);
        EXPECT_EQ(bltest::ReadFile(dir.file("args")), "two words\na\"b\n");
        // The second round starts with the path gone. Removing it again there is harmless, as
        // remove just returns false for a missing file.
        fs::remove(setup);
    }
}

TEST(ProgramFile, OpensOnlyARegularFileReachedThroughNoLink) {
    namespace fs = std::filesystem;
    bltest::TempDir dir;
    fs::create_directories(dir.file("install/bin"));
    fs::create_directories(dir.file("elsewhere"));
    std::ofstream(dir.file("install/bin/product")) << "x";
    std::ofstream(dir.file("elsewhere/product")) << "y";
    fs::create_symlink(dir.file("elsewhere/product"), dir.file("install/bin/link"));
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("install/linked"));
    // Opening a fifo for reading normally blocks until a writer appears, so this entry also shows
    // that the check does not hang.
    ASSERT_EQ(::mkfifo(dir.file("install/fifo").c_str(), 0600), 0);

    int error = 0;
    const auto inside = platform::ProgramFile::OpenInside(dir.file("install"), "bin/product");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->path(), dir.file("install/bin/product"));
    EXPECT_EQ(inside->bytes().size(), 1u);
    struct Case {
        const char* relative;
        int error;
    };
    // The error tells how a path was refused. A link as the last part gives ELOOP, and a link in
    // place of a folder gives ENOTDIR. Paths with "..", a leading slash or an empty part are
    // refused by their form with EINVAL, even bin/../bin/product, which would stay inside.
    // Anything that is not a regular file gives EISDIR, the fifo included.
    const Case cases[] = {
        {"bin/link", ELOOP},
        {"linked/product", ENOTDIR},
        {"../elsewhere/product", EINVAL},
        {"bin/../bin/product", EINVAL},
        {"/bin/product", EINVAL},
        {"bin//product", EINVAL},
        {"bin", EISDIR},
        {"fifo", EISDIR},
        {"bin/missing", ENOENT},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a code left by the previous one cannot pass.
        error = 0;
        EXPECT_EQ(platform::ProgramFile::OpenInside(dir.file("install"), c.relative, &error),
                  nullptr)
            << c.relative;
        EXPECT_EQ(error, c.error) << c.relative;
    }
    EXPECT_EQ(platform::ProgramFile::Open(dir.file("install/bin/link"), &error), nullptr);
    EXPECT_EQ(error, ELOOP);
    // The folder itself may be reached through a link.
    EXPECT_NE(platform::ProgramFile::OpenInside(dir.file("install/linked"), "product"), nullptr);
}

TEST(ChildProcess, AScriptDoesNotRunFromAHeldFile) {
    bltest::TempDir dir;
    const std::string script = dir.write("setup.sh", "#!/bin/sh\ntouch ran\n");
    ::chmod(script.c_str(), 0755);
    // Opening succeeds, as the script is a regular file with its execute bits set; it is the start
    // that fails, with ENOENT although the file exists.
    const auto held = platform::ProgramFile::Open(script);
    ASSERT_NE(held, nullptr);
    int error = 0;
    EXPECT_EQ(ChildProcess::Start(*held, L"", dir.path(), &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}

TEST(ProcessList, NamesRunningExecutablesAndCanBeFaked) {
    const auto processes = platform::ListProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const auto& entry) { return entry.pid == getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->exeFileName, "platform_process_test");

    // The substitute replaces the live list for the whole process until nullopt restores it, so
    // the reset below must stay. More than one entry afterwards shows that the real list is back.
    platform::SetProcessListForTesting(std::vector<platform::ProcessEntry>{{42, "Kelvo.exe"}});
    EXPECT_EQ(platform::ListProcesses().size(), 1u);
    EXPECT_EQ(platform::ListProcesses()[0].exeFileName, "Kelvo.exe");
    platform::SetProcessListForTesting(std::nullopt);
    EXPECT_GT(platform::ListProcesses().size(), 1u);
}
