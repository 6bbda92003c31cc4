// The downloader executable as a process: it starts from its embedded skin (or one appended to
// it), loads the product configuration, writes its diagnostic log beside the package, runs until
// asked to end, and keeps to one window per build unless it runs unattended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/DownloaderSandbox.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 30000;

// The diagnostic logs in `folder`.
std::vector<std::string> FindLogs(const std::string& folder) {
    std::vector<std::string> logs;
    std::error_code error;
    const std::regex name(R"(snapword_kelvo_\d{17}\.log)");
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (std::regex_match(entry.path().filename().string(), name)) {
            logs.push_back(entry.path().string());
        }
    }
    return logs;
}

// True once `count` logs in `folder` each hold `text`.
bool LogsHold(const std::string& folder, const std::string& text, size_t count = 1) {
    const auto logs = FindLogs(folder);
    size_t holding = 0;
    for (const std::string& log : logs) {
        holding += bltest::ReadFile(log).find(text) != std::string::npos ? 1 : 0;
    }
    return holding >= count;
}

class DownloaderStartTest : public ::testing::Test {
protected:
    // Puts the executable into the sandbox, by default as an unattended build (AutoRun: no usage
    // reports to wait for at exit).
    std::string install(const std::string& built) {
        const std::string executable = sandbox_.install(built);
        sandbox_.write("bin/bl_downloader.cfg", "[Settings]\nAutoRun=1\n");
        return executable;
    }

    // Starts the installed executable in the sandbox, without a display.
    std::unique_ptr<bltest::ProgramProcess> start(const std::string& executable,
                                                  const std::vector<std::string>& arguments = {},
                                                  const std::string& output = "output.txt") {
        auto process = sandbox_.start(executable, arguments, output);
        EXPECT_TRUE(process->started());
        return process;
    }

    // Asks the process to end as the system does and expects the ordered shutdown.
    static void stop(bltest::ProgramProcess& process) {
        process.signal(SIGTERM);
        EXPECT_EQ(process.waitExit(kTimeoutMs), 0) << process.output();
    }

    std::string packageFolder() const { return sandbox_.packageFolder(); }

    bltest::DownloaderSandbox sandbox_;
};

TEST_F(DownloaderStartTest, EmbeddedSkinGivesTheShippedProductAndItsLog) {
    auto process = start(install(BL_BIN_DIR "/bl-downloader"));
    ASSERT_TRUE(bltest::WaitFor([&] { return LogsHold(packageFolder(), "Request For Product"); },
                                kTimeoutMs))
        << process->output();
    stop(*process);
    const auto logs = FindLogs(packageFolder());
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = bltest::ReadFile(logs[0]);
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(--\[Thread\]\(\d+\)  Downloader version: \d+\.\d+\.\d+\.\d+, )"
                         R"(64Bit: (True|False), proc_id=\d+\n)")))
        << text;
    EXPECT_NE(text.find("  Request For Product Config -- [Downloader Id]: 582 [Site Id]: 188 "
                        "[Language Id]: 1033\n"),
              std::string::npos)
        << text;
    // Closing: the window's own line, then the three shutdown steps in order.
    const size_t close = text.find(" OnClose()...\n");
    const size_t exit1 = text.find("  Wait exit 1\n");
    const size_t exit2 = text.find("  Wait exit 2\n");
    const size_t exit3 = text.find("  Wait exit 3\n");
    ASSERT_NE(exit3, std::string::npos) << text;
    EXPECT_LT(close, exit1);
    EXPECT_LT(exit1, exit2);
    EXPECT_LT(exit2, exit3);
    // A windowed run without "debug" prints nothing.
    EXPECT_EQ(process->output(), "");
}

TEST_F(DownloaderStartTest, AppendedSkinReplacesTheEmbeddedOne) {
    const std::string reskinned = sandbox_.reskinnedDownloader(
        "bl-downloader-118",
        {{R"(name="Downloader_id" text="582")", R"(name="Downloader_id" text="118")"},
         {R"(snapword_kelvo\.exe)", "snapword_kelvo.apk"}});
    ASSERT_FALSE(reskinned.empty());

    auto process = start(install(reskinned));
    // Not an installer package: its folder, and the log, are on the desktop.
    const std::string desktop = sandbox_.file("home/Desktop/snapword_kelvo");
    ASSERT_TRUE(
        bltest::WaitFor([&] { return LogsHold(desktop, "Request For Product"); }, kTimeoutMs))
        << process->output();
    stop(*process);
    EXPECT_TRUE(LogsHold(desktop, "[Downloader Id]: 118 [Site Id]: 188"));
    EXPECT_FALSE(fs::exists(packageFolder()));
}

TEST_F(DownloaderStartTest, SecondLaunchBringsTheFirstWindowForwardAndEnds) {
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    const std::string executable = install(BL_BIN_DIR "/bl-downloader");
    sim.writeSettings(executable);  // attended: usage reports go to the simulator

    auto first = start(executable, {}, "first.txt");
    const std::string socket = sandbox_.file("run/bl-window-BL_UI_Frame_582.sock");
    ASSERT_TRUE(bltest::WaitFor([&] { return fs::exists(socket); }, kTimeoutMs)) << first->output();

    auto second = start(executable, {}, "second.txt");
    EXPECT_EQ(second->waitExit(kTimeoutMs), 0) << second->output();
    EXPECT_TRUE(bltest::WaitFor(
        [&] { return LogsHold(packageFolder(), "Another launch brings the window to the front"); },
        kTimeoutMs));
    // The second launch ended before it made a window or a log of its own.
    EXPECT_EQ(FindLogs(packageFolder()).size(), 1u);
    EXPECT_TRUE(first->running());

    stop(*first);
    EXPECT_FALSE(fs::exists(socket));
}

// No folder for the single-instance lock: no runtime folder, the cache folder unusable and the
// shared temporary folder's entry someone else's. The run does not go on unlocked: it ends the
// way a second instance does and says why.
TEST_F(DownloaderStartTest, WithoutTheInstanceLockTheRunEndsAsASecondOneWould) {
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    const std::string executable = install(BL_BIN_DIR "/bl-downloader");
    sim.writeSettings(executable);  // attended: the lock is not waived
    fs::create_directories(sandbox_.file("theirs"));
    fs::create_directory_symlink(sandbox_.file("theirs"),
                                 sandbox_.file("tmp/bl-downloader-" + std::to_string(geteuid())));
    const std::map<std::string, std::string> nowhere = {
        {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", sandbox_.write("cache", "a file")}};

    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {{{"--unattended"}, 7}, {{}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "window" : "unattended");
        fs::remove_all(packageFolder());
        auto process = sandbox_.start(executable, c.arguments, "output.txt", nowhere);
        ASSERT_TRUE(process->started());
        EXPECT_EQ(process->waitExit(kTimeoutMs), c.status) << process->output();
        const auto logs = FindLogs(packageFolder());
        ASSERT_EQ(logs.size(), 1u) << process->output();
        const std::string log = bltest::ReadFile(logs[0]);
        EXPECT_NE(log.find(" [Error]: the single-instance lock could not be had (XDG_RUNTIME_DIR "
                           "is not set; "),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(" Click install button"), std::string::npos) << log;
        if (!c.arguments.empty()) {
            EXPECT_NE(process->output().find("the single-instance lock could not be had"),
                      std::string::npos)
                << process->output();
        }
    }
    EXPECT_TRUE(fs::is_empty(sandbox_.file("theirs")));
}

TEST_F(DownloaderStartTest, UnattendedLaunchesRunSideBySide) {
    const std::string executable = install(BL_BIN_DIR "/bl-downloader");
    auto first = start(executable, {}, "first.txt");
    ASSERT_TRUE(bltest::WaitFor([&] { return LogsHold(packageFolder(), "Request For Product"); },
                                kTimeoutMs));
    auto second = start(executable, {}, "second.txt");
    // Each presses Install by itself two seconds after its window started.
    EXPECT_TRUE(bltest::WaitFor(
        [&] { return LogsHold(packageFolder(), " Click install button", 2); }, kTimeoutMs))
        << first->output() << second->output();
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(second->running());
    stop(*first);
    stop(*second);
}

TEST_F(DownloaderStartTest, OnlyTheExactDebugSwitchEchoesTheLog) {
    const std::string executable = install(BL_BIN_DIR "/bl-downloader");
    const std::pair<std::vector<std::string>, bool> cases[] = {{{"debug"}, true}, {{}, false}};
    for (const auto& [arguments, echoed] : cases) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        fs::remove_all(packageFolder());
        auto process = start(executable, arguments);
        ASSERT_TRUE(bltest::WaitFor(
            [&] { return LogsHold(packageFolder(), "Request For Product"); }, kTimeoutMs));
        stop(*process);
        const std::string output = process->output();
        EXPECT_EQ(output.find("Request For Product Config") != std::string::npos, echoed) << output;
        if (!echoed) {
            EXPECT_EQ(output, "");
        }
    }
}

// What the shell is told at once, without a window: the usage, the version, what is wrong with
// the arguments, and that the window needs a display. Nothing waits, and no run begins.
TEST_F(DownloaderStartTest, ShellArgumentsAreAnsweredAtOnce) {
    const std::string executable = install(BL_BIN_DIR "/bl-downloader");
    const std::string usage = "usage: bl-downloader ";
    const std::string needsDisplay =
        "bl-downloader: the installer window needs a display, and none can be opened";
    struct Case {
        std::vector<std::string> arguments;
        bool headlessWindowAllowed;  // BL_HEADLESS=1, as the other tests run the window
        int status;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {{"-h"}, true, 0, {usage, "  --version        the program's version\n"}},
        {{"--help"}, true, 0, {usage}},
        {{"--unattended", "--help", "--nonsense"}, true, 0, {usage}},
        {{"--version"}, true, 0, {"bl-downloader " BL_PROJECT_VERSION "\n"}},
        {{"--foo"}, true, 1, {"bl-downloader: unknown option: --foo\n", usage}},
        {{"DEBUG"}, true, 1, {"bl-downloader: unknown argument: DEBUG\n", usage}},
        {{"debug "}, true, 1, {"unknown argument: debug \n", usage}},
        {{"debug", "x"}, true, 1, {"unknown argument: debug\n", usage}},
        {{"--start"}, true, 1, {"bl-downloader: options need --unattended\n", usage}},
        {{"--unattended", "--lang"}, true, 1, {"bl-downloader: --lang needs a value\n", usage}},
        {{"--unattended", "--dir", "rel"}, true, 1, {"--dir needs an absolute folder", usage}},
        {{}, false, 1, {needsDisplay, "To install without a window: bl-downloader --unattended"}},
        {{"debug"}, false, 1, {needsDisplay}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& argument : c.arguments) {
            name += "[" + argument + "]";
        }
        SCOPED_TRACE(name);
        fs::remove_all(packageFolder());
        std::map<std::string, std::string> environment;
        if (!c.headlessWindowAllowed) {
            environment["BL_HEADLESS"] = "";
        }
        auto process = sandbox_.start(executable, c.arguments, "shell.txt", environment);
        ASSERT_TRUE(process->started());
        EXPECT_EQ(process->waitExit(kTimeoutMs), c.status) << process->output();
        const std::string output = process->output();
        for (const std::string& text : c.printed) {
            EXPECT_NE(output.find(text), std::string::npos) << output;
        }
        // Ended before a window, a log or a run.
        EXPECT_TRUE(FindLogs(packageFolder()).empty());
    }
}

TEST_F(DownloaderStartTest, ForbiddenRegionShowsItsBoxAndShutsDownInOrder) {
    bltest::SimServer sim;  // its geolocation answers "US"
    ASSERT_TRUE(sim.ok());
    const std::string reskinned = sandbox_.reskinnedDownloader(
        "bl-downloader-us",
        {{R"(name="ForbidCountries" text="[^"]*")", R"(name="ForbidCountries" text="US")"}});
    ASSERT_FALSE(reskinned.empty());
    const std::string executable = install(reskinned);
    // Unattended: the box closes by itself after a second.
    sim.writeSettings(executable, "AutoRun=1\n");

    auto process = start(executable);
    EXPECT_EQ(process->waitExit(kTimeoutMs), 0) << process->output();
    const auto logs = FindLogs(packageFolder());
    ASSERT_EQ(logs.size(), 1u) << process->output();
    const std::string log = bltest::ReadFile(logs[0]);
    EXPECT_NE(log.find(" ShowMsgBox: 14\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" OnClose()...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Wait exit 3\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" Click install button"), std::string::npos) << log;
}

}  // namespace
