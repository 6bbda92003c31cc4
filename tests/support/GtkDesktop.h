// Tests of the downloader's real window: a private X server, the GTK backend, the embedded skin
// and a sandbox of the user's folders (temporary folder, home, registry store) with an unattended
// settings file beside the program. Windows start no background threads unless a test turns them
// on. Each test program holds one such test: the GTK backend keeps its first display for the
// life of the process. Header only: its programs link X11.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/Backend.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "src/Common/InstallUIMainWnd.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XClient.h"

namespace bltest {

class GtkDesktopTest : public ::testing::Test {
protected:
    // The main window's title, by which the X server finds it.
    static constexpr const char* kTitle = "Kelvo Snapword";

    void SetUp() override {
        if (!bltest::VirtualDisplay::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        display_ = std::make_unique<bltest::VirtualDisplay>(displayWidth_, displayHeight_);
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        // A sandbox of its own: temp folder, home, registry store; an unattended build keeps no
        // usage reports that would outlive the test.
        for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value == nullptr ? std::optional<std::string>()
                                                       : std::optional<std::string>(value));
        }
        std::filesystem::create_directories(sandbox_.file("tmp"));
        std::filesystem::create_directories(sandbox_.file("home"));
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

        // Only the installation test runs the window's background threads.
        InstallUIMainWnd::SetBackgroundThreadsForTesting(false);
        auto gtk = ui::gtk::BackendForDisplay();
        ASSERT_TRUE(gtk.has_value());
        ui::InstallBackend(std::move(*gtk));
        ASSERT_STREQ(ui::WindowBackend().Name(), "gtk");
        const auto zip =
            platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
        ASSERT_TRUE(zip.has_value());
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
        ASSERT_TRUE(ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
        std::filesystem::create_directories(BL_BUILD_DIR "/screenshots");
    }

    void TearDown() override {
        InstallUIMainWnd::SetBackgroundThreadsForTesting(true);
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

    // Opens the downloader's main window centred on the display and waits until the X server has
    // it: `window` (it deletes itself on its final message) and its X window `x`.
    void openMainWindow(InstallUIMainWnd*& window, Window& x) {
        window = new InstallUIMainWnd();
        const ui::HWND hwnd =
            window->Create(nullptr, platform::Widen(kTitle),
                           ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
        ASSERT_NE(hwnd, nullptr) << platform::Narrow(window->GetSkinError());
        window->CenterWindow();
        window->ShowWindow(true, true);
        ASSERT_TRUE(seen([&](XClient& xc) {
            x = xc.FindWindow(kTitle);
            return x != 0;
        }));
    }

    // A click through the X server at the centre of a control of the window.
    void clickThroughServer(ui::CWindowWnd* window, ui::CControlUI* control) {
        ASSERT_NE(control, nullptr);
        const ui::RECT frame = window->GetWindowRect();
        const ui::RECT pos = control->GetPos();
        XClient(display_->name())
            .Click(frame.left + (pos.left + pos.right) / 2, frame.top + (pos.top + pos.bottom) / 2);
    }

    // The screen's size; a test sets it in its constructor.
    int displayWidth_ = 1280;
    int displayHeight_ = 1024;
    std::unique_ptr<bltest::VirtualDisplay> display_;
    bltest::TempDir sandbox_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace bltest
