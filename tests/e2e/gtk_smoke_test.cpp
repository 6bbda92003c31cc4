// The downloader's main window on a private X server with the GTK backend and the embedded skin:
// it opens drawn, a click on "install_setting" sent through the server expands it to its full
// height, and it closes. Pictures of the real window land in <build>/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Text.h"
#include "src/Common/InstallUIMainWnd.h"
#include "tests/support/GtkDesktop.h"

namespace {

namespace fs = std::filesystem;
using bltest::XClient;

class GtkSmokeTest : public bltest::GtkDesktopTest {};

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
