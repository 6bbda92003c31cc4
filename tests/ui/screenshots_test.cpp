// Pictures of every view of the installer in seven languages, written to <build dir>/screenshots/
// as <view>-<language code>.png, for people to look at: the start view collapsed, expanded and
// with the language list open, the running view at 0 %, downloading, checking and installing,
// the finished and failed views, each kind of message box (alone, the question to cancel over the
// start view it covers, and two with a failure's label and log), the focus mark on the Install
// button and on a link, and the start window. The product file offers exactly the languages
// pictured, so each picture shows a state a user can reach: the language box reads the language
// the window shows.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowRenderer.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/WindowMessages.h"
#include "src/controls/CAlientWnd.h"
#include "src/tables/LanguageTables.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace WindowMessages;

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// en, ja, zh-cn, ru, ar, hi, th: scripts of every kind, and right to left.
const std::vector<int> kPictured = {0, 1, 2, 6, 8, 15, 16};

// The shipped skin with a product file whose language list is the pictured languages.
void useSkinOfferingThePicturedLanguages(const std::string& folder) {
    std::filesystem::copy(BL_SOURCE_DIR "/skin", folder, std::filesystem::copy_options::recursive);
    const std::string product = folder + "/configure/configure.xml";
    std::string text = bltest::ReadFile(product);
    const std::string row = "name=\"Language_str\" text=\"";
    const size_t start = text.find(row);
    ASSERT_NE(start, std::string::npos);
    std::string languages;
    for (const int language : kPictured) {
        languages += (languages.empty() ? "" : "#") + languageCodeOf(language);
    }
    const size_t from = start + row.size();
    text.replace(from, text.find('"', from) - from, languages);
    std::ofstream(product, std::ios::binary | std::ios::trunc) << text;
    ui::CPaintManagerUI::Term();
    ui::CPaintManagerUI::SetResourceType(ui::UILIB_FILE);
    ui::CPaintManagerUI::SetResourcePath(platform::Widen(folder + "/"));
}

class ScreenshotsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        folders_.emplace(sandbox_);
        ASSERT_NO_FATAL_FAILURE(useSkinOfferingThePicturedLanguages(sandbox_.file("skin")));
    }

    void TearDown() override {
        ui::CWindowWnd::SetModalObserver(nullptr);
        if (window_ != nullptr && ui::IsWindow(hwnd_)) {
            ui::DestroyWindow(hwnd_);
        }
        ui::MessageLoop::Instance().Reset();
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    // A fresh main window showing `language`.
    void open(int language) {
        if (window_ != nullptr && ui::IsWindow(hwnd_)) {
            ui::DestroyWindow(hwnd_);
        }
        ui::MessageLoop::Instance().Reset();
        InstallUIMainWnd::baseWindowHeight = 571;
        window_ = new InstallUIMainWnd();
        hwnd_ =
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
        ASSERT_NE(hwnd_, nullptr);
        ui::KillTimer(hwnd_, kAutoInstallTimer);
        // As a user picks it: the language box offers the language and shows it.
        int item = language;
        window_->selectLanguageItem(item);
        ASSERT_EQ(item, language) << "the product file does not offer " << languageCodeOf(language);
        window_->applyLanguage(item);
        window_->resizeWindowHeight(true, true);
        ui::HeadlessDriver::Pump();
    }

    void shoot(ui::HWND hwnd, const std::string& view) {
        const std::string path = std::string(BL_BUILD_DIR "/screenshots/") + view + "-" +
                                 languageCodeOf(GetParam()) + ".png";
        ASSERT_TRUE(ui::HeadlessDriver::SaveScreenshot(hwnd, path)) << path;
        EXPECT_GT(fs::file_size(path), 1000u) << path;
    }

    // A box as the user sees it: drawn over the window it covers, where it lies on it.
    void shootOver(ui::HWND box, ui::HWND under, const std::string& view) {
        const std::unique_ptr<ui::OffscreenImage> picture = ui::RenderWindow(under);
        const std::unique_ptr<ui::OffscreenImage> top = ui::RenderWindow(box);
        ASSERT_TRUE(picture != nullptr && top != nullptr);
        const ui::RECT below = ui::CWindowWnd::FromHandle(under)->GetWindowRect();
        const ui::RECT above = ui::CWindowWnd::FromHandle(box)->GetWindowRect();
        auto* cr = static_cast<cairo_t*>(picture->Context());
        cairo_set_source_surface(cr, cairo_get_target(static_cast<cairo_t*>(top->Context())),
                                 above.left - below.left, above.top - below.top);
        cairo_paint(cr);
        const std::string path = std::string(BL_BUILD_DIR "/screenshots/") + view + "-" +
                                 languageCodeOf(GetParam()) + ".png";
        ASSERT_TRUE(picture->SavePng(path)) << path;
    }

    void post(ui::UINT message, ui::WPARAM wParam = 0) {
        ASSERT_TRUE(ui::PostMessage(hwnd_, message, wParam, 0));
        ui::HeadlessDriver::Pump();
    }

    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    ui::HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
    ui::HWND hwnd_ = nullptr;
};

TEST_P(ScreenshotsTest, EveryView) {
    open(GetParam());
    ASSERT_EQ(window_->GetClientSize().cy, 371);
    shoot(hwnd_, "start-collapsed");
    ASSERT_TRUE(window_->GetPaintManager().FindControl(L"install_setting")->Activate());
    ui::HeadlessDriver::Pump();
    ASSERT_EQ(window_->GetClientSize().cy, 571);
    shoot(hwnd_, "start-expanded");
    auto* languages =
        dynamic_cast<ui::CComboUI*>(window_->GetPaintManager().FindControl(L"language_combox"));
    ASSERT_NE(languages, nullptr);
    ASSERT_TRUE(languages->Activate());  // the list open over the window
    ui::HeadlessDriver::Pump();
    shoot(hwnd_, "start-languages");
    languages->CloseDropDown();

    ASSERT_EQ(window_->startInstall(), 0);
    shoot(hwnd_, "running-0");
    // The longest sentence a download has: gigabytes, and minutes and seconds left.
    constexpr int64_t kMiB = 1024 * 1024;
    window_->onDownloadProgress(606 * kMiB, 1536 * kMiB, nullptr);
    driver_.AdvanceClock(1000);
    window_->onDownloadProgress(612 * kMiB + 6 * kMiB / 10, 1536 * kMiB, nullptr);
    ui::HeadlessDriver::Pump();
    shoot(hwnd_, "running-45");
    post(kCheckStarted);
    post(kProgress, 85);
    shoot(hwnd_, "running-85");
    post(kInstallerStarted);
    post(kProgress, 93);
    shoot(hwnd_, "running-93");
    post(kInstalled);
    shoot(hwnd_, "finished");

    // A failure names its label and the log under the failed view.
    ASSERT_EQ(window_->startInstall(), 0);
    ui::HeadlessDriver::OnNextModal(
        [](ui::HWND box) { ui::CWindowWnd::FromHandle(box)->Close(1); });
    post(kNoSpace, 8);
    shoot(hwnd_, "failed");
}

TEST_P(ScreenshotsTest, EveryMessageBox) {
    open(GetParam());
    for (const EnumMsgType kind :
         {MSG_CANCEL_INSTALL, MSG_APP_RUNNING, MSG_PATH_ERROR, MSG_INSTALL_TIMEOUT, MSG_MD5_FAIL,
          MSG_URL_FAIL, MSG_INTERNET_FAIL, MSG_INTERNET_TIMEOUT, MSG_NO_ENOUGH_SPACE,
          MSG_CLICK_SHORTCUT, MSG_NOT_SUPPORT_COUNTRY}) {
        SCOPED_TRACE(static_cast<int>(kind));
        bool shown = false;
        ui::HeadlessDriver::OnNextModal([&](ui::HWND box) {
            shown = true;
            shoot(box, "box-" + std::to_string(static_cast<int>(kind)));
            ui::CWindowWnd::FromHandle(box)->Close(1);
        });
        window_->ShowMessageBox(kind, true);
        EXPECT_TRUE(shown);
    }
    // Shown, the window is what the box centres on.
    window_->ShowWindow(true, true);
    {
        bool shown = false;
        ui::HeadlessDriver::OnNextModal([&](ui::HWND box) {
            shown = true;
            shootOver(box, hwnd_, "box-over-start");
            ui::CWindowWnd::FromHandle(box)->Close(1);
        });
        window_->ShowMessageBox(MSG_CANCEL_INSTALL, true);
        EXPECT_TRUE(shown);
    }
    // The boxes of a failed run name their label and the log: a download that failed and an
    // installer that failed.
    const std::pair<ui::UINT, ui::WPARAM> failures[] = {{kDownloadFailed, 6},
                                                        {kInstallerTimedOut, 26}};
    for (const auto& [message, wParam] : failures) {
        ASSERT_EQ(window_->startInstall(), 0);
        bool shown = false;
        ui::HeadlessDriver::OnNextModal([&](ui::HWND box) {
            shown = true;
            shoot(box, "box-failed-" + std::to_string(message - ui::WM_USER));
            ui::CWindowWnd::FromHandle(box)->Close(1);
        });
        ASSERT_TRUE(ui::PostMessage(hwnd_, message, wParam, 0));
        ui::HeadlessDriver::Pump();
        EXPECT_TRUE(shown);
        ui::KillTimer(hwnd_, kAutoRetryTimer);
    }
    // A refused folder's box also says which reason it was (here the longest reason).
    window_->GetPaintManager()
        .FindControl(L"install_file_path_edit")
        ->SetText(platform::Widen(sandbox_.file(std::string(1100, 'd'))));
    {
        bool shown = false;
        ui::HeadlessDriver::OnNextModal([&](ui::HWND box) {
            shown = true;
            shoot(box, "box-4-too-long");
            ui::CWindowWnd::FromHandle(box)->Close(1);
        });
        EXPECT_EQ(window_->startInstall(), -1);
        EXPECT_TRUE(shown);
    }
}

TEST_P(ScreenshotsTest, KeyboardFocus) {
    open(GetParam());
    ASSERT_TRUE(ui::HeadlessDriver::PressKey(hwnd_, ui::VK_TAB));
    ASSERT_EQ(window_->GetPaintManager().GetFocus()->GetName(), L"install_btn");
    shoot(hwnd_, "focus-install");
    // Past the consent box to the first link of the consent line.
    ASSERT_TRUE(ui::HeadlessDriver::PressKey(hwnd_, ui::VK_TAB));
    ASSERT_TRUE(ui::HeadlessDriver::PressKey(hwnd_, ui::VK_TAB));
    ASSERT_EQ(window_->GetPaintManager().GetFocus()->GetName(), L"license_link");
    shoot(hwnd_, "focus-link");
}

TEST_P(ScreenshotsTest, StartWindow) {
    open(GetParam());
    CAlientWnd::StartRequest request;
    request.mainCommand = L"\"/bin/true\"";
    request.subCommand = L"\"\"";
    request.title = L"Kelvo Snapword";
    request.languageIndex = GetParam();
    bool shown = false;
    ui::HeadlessDriver::OnNextModal([&](ui::HWND start) {
        shown = true;
        driver_.AdvanceClock(CAlientWnd::kFramePeriodMs * 5);
        shoot(start, "startwindow");
        ui::CWindowWnd::FromHandle(start)->Close(CAlientWnd::kClosedByUser);
    });
    (new CAlientWnd(request))->showModal(hwnd_);
    EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotsTest, ::testing::ValuesIn(kPictured),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string code = languageCodeOf(info.param);
                             std::replace(code.begin(), code.end(), '-', '_');
                             return code;
                         });

}  // namespace
