// The downloader's real window on a private X server of 1024 x 768 with the GTK backend, used
// with the keyboard alone and closed from the desktop: the window takes the keyboard when it
// opens; Tab reaches the settings toggle and Return expands the window, which stays on the
// small screen; Shift+Tab goes back to Install and Return starts the run; the desktop's close
// request (as a window manager sends it) then asks first, in a box titled with the product's
// name: Escape keeps the run going, Tab and Return on "Cancel" close the window. The expanded
// window and the box land in <build>/screenshots/ as gtk-keyboard-*.png.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/CTextUI.h"
#include "platform/ui/MessageLoop.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/messagebox/MessageBoxWnd.h"
#include "tests/support/GtkDesktop.h"

namespace {

using bltest::XClient;

class GtkKeyboardTest : public bltest::GtkDesktopTest {
protected:
    GtkKeyboardTest() {
        displayWidth_ = 1024;
        displayHeight_ = 768;
    }

    // The focused control, and the focused link within a text.
    static std::pair<ui::CControlUI*, int> focusOf(InstallUIMainWnd* window) {
        ui::CControlUI* focus = window->GetPaintManager().GetFocus();
        auto* text = dynamic_cast<ui::CTextUI*>(focus);
        return {focus, text == nullptr ? -1 : text->GetFocusedLink()};
    }

    // Presses Tab (Shift+Tab backwards) through the server until the named control has the
    // focus; false when a round through the window did not reach it.
    bool tabTo(InstallUIMainWnd* window, const wchar_t* name, bool forward = true) {
        for (int presses = 0; presses < 12; ++presses) {
            const auto before = focusOf(window);
            if (before.first != nullptr && before.first->GetName() == name) {
                return true;
            }
            XClient(display_->name()).Key(XK_Tab, !forward);
            if (!bltest::RunUiUntil([&] { return focusOf(window) != before; })) {
                return false;
            }
        }
        return false;
    }

    // What the user saw of the box that the desktop's close request brought up.
    struct BoxSeen {
        bool shown = false;
        std::string title;
        bool hadTheKeyboard = false;
    };

    // Asks to close the main window `main` as a window manager does and answers the box that
    // comes up with `keys`, typed through the server once the box is drawn. The box runs its
    // own loop on this thread, so the user is a thread beside it.
    BoxSeen closeAndAnswer(Window main, std::vector<KeySym> keys, const std::string& picture) {
        BoxSeen seenBox;
        std::atomic<bool> answered{false};
        std::thread user;
        ui::CWindowWnd::SetModalObserver([&](ui::HWND) {
            ui::CWindowWnd::SetModalObserver(nullptr);
            user = std::thread([&] {
                XClient xc(display_->name());
                Window box = 0;
                seenBox.shown = xc.Wait([&] {
                    for (const Window candidate : xc.FindWindows(kTitle)) {
                        if (candidate != main) {
                            box = candidate;
                        }
                    }
                    return box != 0;
                });
                if (seenBox.shown) {
                    xc.Watch(box);
                    // Drawn: its white face shows (below the text, left of the buttons).
                    xc.Wait([&] { return xc.PixelAt(box, 20, 170) == 0xFFFFFFFFu; });
                    seenBox.title = xc.TitleOf(box);
                    seenBox.hadTheKeyboard = xc.Wait([&] { return xc.FocusedTopLevel() == box; });
                    if (!picture.empty()) {
                        xc.SavePng(box, picture);
                    }
                    for (const KeySym key : keys) {
                        xc.Key(key);
                    }
                }
                answered = true;
                ui::MessageLoop::Instance().WakeUp();
            });
        });
        XClient(display_->name()).RequestClose(main);
        bltest::RunUiUntil(
            [&] { return answered.load() && ui::FindWindow(L"MESSAGEBOX_UI_Frame") == nullptr; });
        ui::CWindowWnd::SetModalObserver(nullptr);
        if (user.joinable()) {
            user.join();
        }
        return seenBox;
    }
};

int page(InstallUIMainWnd* window) {
    auto* pages =
        dynamic_cast<ui::CTabLayoutUI*>(window->GetPaintManager().FindControl(L"main_tablayout"));
    return pages == nullptr ? -1 : pages->GetCurSel();
}

TEST_F(GtkKeyboardTest, KeyboardAloneInstallsAndTheDesktopsCloseAsksFirst) {
    // Keys reach the window only through the focus: the pointer stays in a corner.
    XClient(display_->name()).MoveTo(1, 1);
    InstallUIMainWnd* window = nullptr;
    Window x = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(window, x));
    const ui::HWND hwnd = window->GetHWND();
    ASSERT_TRUE(seen([&](XClient& xc) { return xc.FocusedTopLevel() == x; }))
        << "the window did not take the keyboard";
    window->GetPaintManager()
        .FindControl(L"install_file_path_edit")
        ->SetText(platform::Widen(sandbox_.file("home/Programs")));

    // Expanded on a 768-pixel screen, the window moves up instead of hanging off its bottom.
    ASSERT_TRUE(tabTo(window, L"install_setting"));
    XClient(display_->name()).Key(XK_Return);
    ASSERT_TRUE(bltest::RunUiUntil([&] { return window->settingsExpanded; }));
    EXPECT_TRUE(seen(
        [&](XClient& xc) {
            const auto geometry = xc.GeometryOf(x);
            return geometry && geometry->height == 571 && geometry->y >= 0 &&
                   geometry->y + geometry->height <= 768 &&
                   (xc.PixelAt(x, 325, 571 - 40) >> 24) != 0;
        },
        x));
    EXPECT_TRUE(XClient(display_->name())
                    .SavePng(x, BL_BUILD_DIR "/screenshots/gtk-keyboard-expanded.png"));

    ASSERT_TRUE(tabTo(window, L"install_btn", false));
    XClient(display_->name()).Key(XK_Return);
    ASSERT_TRUE(bltest::RunUiUntil([&] { return page(window) == 1; })) << "Install not pressed";

    // The desktop asks to close while the run downloads: the question comes up over the window,
    // titled with the product's name and with the keyboard; Escape keeps the run going.
    const BoxSeen first =
        closeAndAnswer(x, {XK_Escape}, BL_BUILD_DIR "/screenshots/gtk-keyboard-box.png");
    ASSERT_TRUE(first.shown) << "no question";
    EXPECT_EQ(first.title, kTitle);
    EXPECT_TRUE(first.hadTheKeyboard);
    EXPECT_TRUE(ui::IsWindow(hwnd));
    EXPECT_EQ(page(window), 1);
    // The window has the keyboard again.
    EXPECT_TRUE(seen([&](XClient& xc) { return xc.FocusedTopLevel() == x; }));

    // Tab from "Continue" to "Cancel", Return: the window closes.
    ASSERT_TRUE(closeAndAnswer(x, {XK_Tab, XK_Return}, "").shown);
    bltest::RunUiUntil([&] { return !ui::IsWindow(hwnd); });
    EXPECT_FALSE(ui::IsWindow(hwnd));
    // The closed window asked the loop to end, as the program's loop ends then.
    ui::MessageLoop::Instance().Run();
    EXPECT_TRUE(seen([&](XClient& xc) { return xc.FindWindow(kTitle) == 0; }));
}

}  // namespace
