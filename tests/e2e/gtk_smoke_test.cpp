// The downloader's main window on a private X server with the GTK backend and the embedded skin:
// it opens drawn, a click on "install_setting" sent through the server expands it to its full
// height, and it closes. Pictures of the real window land in <build>/screenshots/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "src/Common/InstallUIMainWnd.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XClient.h"

namespace {

namespace fs = std::filesystem;
using bltest::XClient;

constexpr const char* kTitle = "Kelvo Snapword";

class GtkSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bltest::VirtualDisplay::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        display_ = std::make_unique<bltest::VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        // A sandbox of its own: temp folder, home, registry store; an unattended build keeps no
        // usage reports that would outlive the test.
        for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value == nullptr ? std::optional<std::string>()
                                                       : std::optional<std::string>(value));
        }
        fs::create_directories(sandbox_.file("tmp"));
        fs::create_directories(sandbox_.file("home"));
        sandbox_.write("bin/bl_downloader.cfg", "[Settings]\nAutoRun=1\n");
        platform::SetExecutablePathForTesting(sandbox_.file("bin/bl-downloader"));
        setenv("TMPDIR", sandbox_.file("tmp").c_str(), 1);
        setenv("HOME", sandbox_.file("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", sandbox_.file("home/.config").c_str(), 1);
        setenv("BL_REGISTRY_DIR", sandbox_.file("registry").c_str(), 1);
        setenv("DISPLAY", display_->name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bus or settings daemon to wait for in a test.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);

        ASSERT_TRUE(ui::gtk::UseGtkWhenDisplayPresent());
        ASSERT_STREQ(ui::WindowBackend().Name(), "gtk");
        const auto zip =
            platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
        ASSERT_TRUE(zip.has_value());
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
        ASSERT_TRUE(ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
        fs::create_directories(BL_BUILD_DIR "/screenshots");
    }

    void TearDown() override {
        el::Loggers::getLogger("default")->flush();
        platform::SetExecutablePathForTesting("");
        unsetenv("BL_REGISTRY_DIR");
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    bool seen(const std::function<bool(XClient&)>& condition, Window watched = 0) {
        return bltest::RunUiUntilSeen(display_->name(), condition, watched);
    }

    std::unique_ptr<bltest::VirtualDisplay> display_;
    bltest::TempDir sandbox_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(GtkSmokeTest, MainWindowOpensExpandsOnInstallSettingAndCloses) {
    auto* window = new InstallUIMainWnd();  // deletes itself on its final message
    const ui::HWND hwnd =
        window->Create(nullptr, platform::Widen(kTitle),
                       ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
    ASSERT_NE(hwnd, nullptr) << platform::Narrow(window->GetSkinError());
    window->CenterWindow();
    window->ShowWindow(true, true);

    Window x = 0;
    ASSERT_TRUE(seen([&](XClient& xc) {
        x = xc.FindWindow(kTitle);
        return x != 0;
    }));
    const ui::RECT start = window->GetWindowRect();
    ASSERT_LT(start.height(), 571);  // the settings panel starts folded away
    // Drawn: the middle of the window is no longer the transparent start.
    ASSERT_TRUE(
        seen([&](XClient& xc) { return (xc.PixelAt(x, start.width() / 2, 30) >> 24) != 0; }, x));
    {
        XClient xc(display_->name());
        const auto geometry = xc.GeometryOf(x);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->width, start.width());
        EXPECT_EQ(geometry->height, start.height());
        EXPECT_TRUE(xc.SavePng(x, BL_BUILD_DIR "/screenshots/gtk-smoke-start.png"));
    }

    ui::CControlUI* setting = window->GetPaintManager().FindControl(L"install_setting");
    ASSERT_NE(setting, nullptr);
    ASSERT_TRUE(setting->IsVisible());
    const ui::RECT pos = setting->GetPos();
    XClient user(display_->name());
    user.Click(start.left + (pos.left + pos.right) / 2, start.top + (pos.top + pos.bottom) / 2);
    EXPECT_TRUE(seen(
        [&](XClient& xc) {
            const auto geometry = xc.GeometryOf(x);
            return geometry && geometry->height == 571;
        },
        x));
    EXPECT_EQ(window->GetWindowRect().height(), 571);
    // The grown part is drawn too before the picture is taken.
    EXPECT_TRUE(seen(
        [&](XClient& xc) { return (xc.PixelAt(x, start.width() / 2, 571 - 40) >> 24) != 0; }, x));
    EXPECT_TRUE(
        XClient(display_->name()).SavePng(x, BL_BUILD_DIR "/screenshots/gtk-smoke-expanded.png"));

    ui::DestroyWindow(hwnd);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_TRUE(seen([&](XClient& xc) { return xc.FindWindow(kTitle) == 0; }));
}

}  // namespace
