// A whole installation in the downloader's real window on a private X server: the install folder
// typed into its box, Install and then the finish page's start button pressed through the server,
// the install worker downloading the signed demo package from the simulator, checking and running
// it, and the product started. The finished window's picture lands in <build>/screenshots/.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/GtkDesktop.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SimServer.h"

namespace {

namespace fs = std::filesystem;
using bltest::XClient;

class GtkInstallTest : public bltest::GtkDesktopTest {};

TEST_F(GtkInstallTest, InstallationThroughRealClicksInstallsAndStartsTheProduct) {
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    // Attended: usage events go to the simulator.
    sim.writeSettings(sandbox_.file("bin/bl-downloader"));
    InstallUIMainWnd::SetBackgroundThreadsForTesting(true);

    InstallUIMainWnd* window = nullptr;
    Window x = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(window, x));
    const ui::HWND hwnd = window->GetHWND();
    ASSERT_TRUE(seen([&](XClient& xc) { return (xc.PixelAt(x, 300, 30) >> 24) != 0; }, x));

    ui::CPaintManagerUI& manager = window->GetPaintManager();
    const std::string target = sandbox_.file("home/Programs");
    manager.FindControl(L"install_file_path_edit")->SetText(platform::Widen(target));
    clickThroughServer(window, manager.FindControl(L"install_btn"));
    const std::string product = target + "/Kelvo Snapword/Kelvo Snapword.exe";
    ui::CControlUI* start = manager.FindControl(L"start_app");
    ASSERT_TRUE(bltest::RunUiUntil(
        [&] { return fs::exists(product) && start->IsVisible() && window->installerFinished == 1; },
        std::chrono::seconds(90)))
        << "not installed";
    ASSERT_TRUE(seen([&](XClient& xc) { return xc.FindWindow(kTitle) != 0; }));
    EXPECT_TRUE(
        XClient(display_->name()).SavePng(x, BL_BUILD_DIR "/screenshots/gtk-smoke-finished.png"));

    clickThroughServer(window, start);
    const std::string started = target + "/Kelvo Snapword/started.log";
    bltest::RunUiUntil([&] { return fs::exists(started); }, std::chrono::seconds(30));
    EXPECT_TRUE(bltest::WaitFor([&] { return fs::exists(started); }, 30000));

    // Every step was reported; the sender delivers what is queued before it stops.
    CSingleUserLog::GetInstance()->WaitThreadForExit();
    std::vector<std::string> actions;
    for (const bltest::SimServer::UsageEvent& event : sim.usageEvents()) {
        actions.push_back(event.action);
    }
    for (const char* action : {"2.DownStart", "3.Downloading...", "4.DownFinsh", "5.ProgramInstall",
                               "6.ProgramFinsh", "7.ProgramLaunch"}) {
        EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end()) << action;
    }
    if (ui::IsWindow(hwnd)) {
        ui::DestroyWindow(hwnd);
    }
}

}  // namespace
