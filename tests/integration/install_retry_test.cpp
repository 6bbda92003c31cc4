// A retry in the window: after a run that found no usable package address the update service is
// asked again, where a retry after any other failure reuses the download information it has.
// The main window runs headless with its background threads and the install worker, against
// the simulator's update and statistics services; the test presses Install and Try again.
#include <gtest/gtest.h>
#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CControlUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

constexpr int kTimeoutMs = 60000;

TEST(InstallRetryTest, RetryAfterNoUsablePackageAddressAsksTheUpdateServiceAgain) {
    bltest::TempDir sandbox;
    bltest::UserFoldersSandbox folders(sandbox);
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    sim.useForThisProcess();
    // Both package addresses are CDN addresses, which this product does not download from.
    sim.setUpdateReply(
        "<Downloader><Software_name>Kelvo Snapword</Software_name>"
        "<Software_version>1.0.0.0</Software_version>"
        "<Download_url>http://cdn.kelvo.example/files/snapword_kelvo.exe</Download_url>"
        "<Extra_download_url>http://dl.kelvo.example/files/snapword_kelvo.exe"
        "</Extra_download_url></Downloader>");
    ASSERT_TRUE(bltest::UseEmbeddedSkin());
    ui::HeadlessDriver driver;
    std::vector<int> boxes;
    ui::CWindowWnd::SetModalObserver([&](ui::HWND box) {
        boxes.push_back(1);
        ui::CWindowWnd::FromHandle(box)->Close(1);
    });

    auto* window = new InstallUIMainWnd();
    const ui::HWND hwnd =
        window->Create(nullptr, L"Kelvo Snapword",
                       ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
    ASSERT_NE(hwnd, nullptr);
    const auto queries = [&] { return sim.requests("/queryDownloaderV2").size(); };
    const auto runUntil = [&](const std::function<bool()>& done) {
        return bltest::WaitFor(
            [&] {
                ui::HeadlessDriver::Pump();
                return done();
            },
            kTimeoutMs);
    };
    // The window asks once at its start.
    ASSERT_TRUE(runUntil([&] { return !window->backgroundWorkRunning(); }));
    EXPECT_EQ(queries(), 1u);

    const auto press = [&](const wchar_t* name) {
        ui::CControlUI* button = window->GetPaintManager().FindControl(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsVisible() && button->IsEnabled());
        const size_t boxesBefore = boxes.size();
        button->Activate();
        // The run ends with the box of the failed download.
        ASSERT_TRUE(runUntil([&] {
            return boxes.size() > boxesBefore &&
                   window->waitForWorker(std::chrono::milliseconds(0));
        }));
    };
    press(L"install_btn");
    EXPECT_EQ(window->config->loadState, 1);
    // The first run used what the window's own query brought.
    EXPECT_EQ(queries(), 1u);

    press(L"retry_btn");
    EXPECT_EQ(queries(), 2u);

    ui::CWindowWnd::SetModalObserver(nullptr);
    ui::DestroyWindow(hwnd);
    ui::HeadlessDriver::Pump();
    CSingleUserLog::GetInstance()->WaitThreadForExit();
    EXPECT_EQ(sim.usageLabels("FlowError", "Other"), (std::vector<std::string>{"DL023", "DL023"}));
    EXPECT_EQ(sim.usageLabels("8.DownFail", "Download"),
              (std::vector<std::string>{"First", "Retry"}));
}

}  // namespace
