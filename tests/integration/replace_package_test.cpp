// The replace-package switch against the whole install worker, in this process: the worker asks
// the simulator for the download information, downloads and checks the signed demo installer,
// and waits at the switch's box while the test puts another file in the package's place. What
// runs afterwards is what lies at the path then, checked again: never an unchecked file, and
// never the first file instead of it.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;

class ReplacePackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new bltest::SimServer();
        app_ = new bltest::TempDir();
        const std::string executable = app_->file("bl-downloader_swap.exe");
        sim_->writeSettings(executable, "ReplacePackage=1\n");
        platform::SetExecutablePathForTesting(executable);
        // The worker is run by the test; nothing else queries the services meanwhile.
        InstallUIMainWnd::SetBackgroundThreadsForTesting(false);
    }
    static void TearDownTestSuite() {
        CSingleUserLog::GetInstance()->WaitThreadForExit();
        InstallUIMainWnd::SetBackgroundThreadsForTesting(true);
        platform::SetExecutablePathForTesting("");
        delete app_;
        delete sim_;
    }

    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        folders_.emplace(sandbox_, "tmp", std::vector<std::string>{"BL_DEMO_SETUP_ARGV"});
        setenv("BL_DEMO_SETUP_ARGV", sandbox_.file("installer-argv.json").c_str(), 1);
        ASSERT_TRUE(bltest::UseEmbeddedSkin());
        window_ = new InstallUIMainWnd();
        ASSERT_NE(window_->Create(nullptr, L"Kelvo Snapword", ui::WS_POPUP, 0, 0, 0, 600, 400),
                  nullptr);
        ui::HeadlessDriver::Pump();
        window_->GetPaintManager()
            .FindControl(L"install_file_path_edit")
            ->SetText(platform::Widen(sandbox_.file("Programs")));
    }
    void TearDown() override {
        ui::CWindowWnd::SetModalObserver(nullptr);
        if (window_ != nullptr && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    // Runs the install worker to its end; at the replace-package box `replacement` (a file of
    // the simulator's, or nothing) is put in the package's place. Every later box is closed.
    void runWorker(const std::string& replacement) {
        bool first = true;
        ui::CWindowWnd::SetModalObserver([this, replacement, &first](ui::HWND box) {
            if (first) {
                first = false;
                std::wstring folder;
                window_->getDownloadDir(folder);
                package_ = platform::Narrow(folder) + "snapword_kelvo_1.0.0.0.exe";
                if (!replacement.empty()) {
                    fs::copy_file(sim_->dir() + "/files/" + replacement, package_ + ".new");
                    fs::rename(package_ + ".new", package_);
                }
            }
            ui::MessageLoop::Instance().PostTask([box] {
                if (ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(box)) {
                    window->Close(1);
                }
            });
        });
        std::atomic<bool> done{false};
        std::thread worker([this, &done, request = window_->installRequest()] {
            InstallUIMainWnd::InstallThreadFunc(window_, request);
            done = true;
            ui::MessageLoop::Instance().WakeUp();
        });
        ui::MessageLoop::Instance().RunUntil([&done] { return done.load(); });
        worker.join();
        ui::HeadlessDriver::Pump();
    }

    // The installers that ran: what each received, then the file it ran from.
    std::vector<std::vector<std::string>> installerRuns() const {
        std::vector<std::vector<std::string>> runs;
        const std::string file = sandbox_.file("installer-argv.json");
        std::istringstream lines(fs::exists(file) ? bltest::ReadFile(file) : std::string());
        std::string line;
        while (std::getline(lines, line)) {
            Json::Value record;
            std::istringstream text(line);
            EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &record, nullptr));
            std::vector<std::string> run;
            for (const Json::Value& argument : record) {
                run.push_back(argument.asString());
            }
            runs.push_back(run);
        }
        return runs;
    }

    static bltest::SimServer* sim_;
    static bltest::TempDir* app_;
    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    InstallUIMainWnd* window_ = nullptr;
    std::string package_;
};
bltest::SimServer* ReplacePackageTest::sim_ = nullptr;
bltest::TempDir* ReplacePackageTest::app_ = nullptr;

TEST_F(ReplacePackageTest, WhatRunsIsWhatLiesAtThePathAfterTheBoxCheckedAgain) {
    struct Case {
        const char* replacement;  // "" keeps the downloaded package
        bool runs;
        int md5Mismatches;  // checks whose MD5 did not match the download information
        int badSignatures;  // checks whose signature did not verify
    };
    const Case cases[] = {
        {"", true, 0, 0},
        // Another file signed by a trusted publisher (here with the same bytes): checked, and
        // it is this file that runs, not the first one, which is gone from the path.
        {"kit_notes.exe", true, 0, 0},
        // One whose signer nobody trusts: refused like any package that fails its check.
        {"kit_clock.exe", false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        fs::remove(sandbox_.file("installer-argv.json"));
        window_->config->loadState = 1;  // each run asks the service and downloads again
        bltest::LogCapture log;
        runWorker(c.replacement);

        EXPECT_EQ(log.countStartingWith(" Package checked again after the replace-package box"), 1);
        int md5Checks = 0;
        int md5Mismatches = 0;
        for (const std::string& message : log.messages()) {
            if (message.rfind(" MD5 of file " + package_ + " is ", 0) == 0) {
                ++md5Checks;
                md5Mismatches += message.ends_with(", result 0") ? 1 : 0;
            }
        }
        EXPECT_EQ(md5Checks, 2);
        EXPECT_EQ(md5Mismatches, c.md5Mismatches);
        EXPECT_EQ(log.countStartingWith(" VerifyEmbeddedSignature result is 0,"),
                  2 - c.badSignatures);
        const std::vector<std::vector<std::string>> runs = installerRuns();
        if (!c.runs) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        // The file at the path ran, not the first package kept open since the first check
        // (that one would show as "<path> (deleted)").
        EXPECT_EQ(runs[0].back(), package_);
        EXPECT_EQ(runs[0].front(), package_);
        fs::remove(package_);  // the next case downloads its own
    }
}

}  // namespace
