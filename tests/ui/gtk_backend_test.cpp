// The GTK backend on a private X server: a toolkit window becomes a real window of the skin's
// size drawn by the renderer, takes the keyboard when shown, clicks and keys sent through the
// server reach the controls, the caption area moves the window, the GLib loop delivers messages,
// sends and timers from other threads, modal loops (a box, the folder chooser) disable their
// owner, the folder chooser carries its title and opens at the folder asked for, and edit boxes
// share the desktop's clipboard with other programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/ZipWriter.h"
#include "platform/ui/Backend.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XClient.h"

using namespace ui;
using bltest::XClient;

namespace {

// A caption strip with a close button, a green button, an edit box, the blue background below.
const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,200" caption="0,0,0,40">
  <VerticalLayout name="root" bkcolor="#FF2060A0">
    <HorizontalLayout height="40">
      <Control/>
      <Button name="closebtn" width="40" bkcolor="#FFC03030"/>
    </HorizontalLayout>
    <Button name="grow" height="60" bkcolor="#FF30A030"/>
    <Edit name="entry" height="30" bkcolor="#FFFFFFFF"/>
  </VerticalLayout>
</Window>)";

// A panel taller than its window, scrolled by the wheel.
const char* kScrollLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,200">
  <VerticalLayout name="panel" vscrollbar="true" bkcolor="#FF2060A0">
    <Control height="150" bkcolor="#FF30A030"/>
    <Control height="150" bkcolor="#FFC03030"/>
    <Control height="150" bkcolor="#FF30A030"/>
  </VerticalLayout>
</Window>)";

// These repeat the bkcolor values of the layouts as alpha, red, green, blue, so a pixel read from
// the server can be compared directly. A colour changed in a layout must be changed here too.
constexpr std::uint32_t kGreen = 0xFF30A030;
constexpr std::uint32_t kBlue = 0xFF2060A0;
// Points are relative to the window's top left corner and follow the row heights in the first
// layout. The caption row covers y 0 to 40, the green button 40 to 100 and the edit box 100 to
// 130, so 70 and 115 are the middles of their rows.
constexpr POINT kGrowPoint{160, 70};
constexpr POINT kEntryPoint{160, 115};
// Left of the close button, which takes the last 40 of the 320 pixels, so a press here meets only
// the caption.
constexpr POINT kCaptionPoint{20, 20};

// Stays null when no virtual display is available, which SetUp turns into a skip. An empty name on
// an existing display is a failure instead.
bltest::VirtualDisplay* gDisplay = nullptr;
bool gGtk = false;

// A window that records what reaches it, so that tests can compare clicks, message parameters and
// timer ticks with what was sent. The skin name selects one of the two layouts put into the
// resource zip by the suite's setup.
class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::wstring skin = L"Gtk.xml") : skin_(std::move(skin)) {}
    std::wstring GetWindowClassName() const override { return L"GtkTestWnd"; }
    std::wstring GetSkinFile() override { return skin_; }
    // Each click is recorded by control name before it is acted on. The green button is handled
    // here, and other controls such as the close button go on to the base class, which the tests
    // rely on to close the window.
    void OnClick(TNotifyUI& msg) override {
        clicks.push_back(msg.pSender->GetName());
        if (msg.pSender->GetName() == L"grow") {
            // A non-zero value makes the button end the window with that result, as the modal test
            // needs. Zero makes it change the height to 260, which a test can see from the
            // server's side.
            if (closeOnGrow != 0) {
                Close(closeOnGrow);
            } else {
                ResizeClient(-1, 260);
            }
            return;
        }
        WindowImplBase::OnClick(msg);
    }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) {
            ++timerTicks;
        }
        return WindowImplBase::HandleMessage(message, wParam, lParam);
    }
    // Messages from WM_USER upwards are taken and their wParam kept in order of arrival. The reply
    // is wParam plus 1000, so a sender passing 7 must get 1007, which a default reply of 0 could
    // not imitate.
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        handled = message >= WM_USER;
        if (handled) {
            received.push_back(wParam);
        }
        return handled ? static_cast<LRESULT>(wParam + 1000) : 0;
    }
    // A missing control gives "?" rather than an empty string, so it cannot be mistaken for an
    // edit box without text.
    std::wstring text(const std::wstring& name) {
        CControlUI* control = paintManager_.FindControl(name);
        return control != nullptr ? control->GetText() : L"?";
    }

    std::vector<std::wstring> clicks;
    std::vector<WPARAM> received;
    int timerTicks = 0;
    UINT closeOnGrow = 0;

private:
    std::wstring skin_;
};

bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return bltest::RunUiUntil(done, timeout);
}

// Polls through an X client until the predicate holds. Callers that read the geometry or pixels of
// a known window pass it as the watched one; those still looking for a window by name leave it 0.
bool runUntilSeen(const std::function<bool(XClient&)>& seen, Window watched = 0) {
    return bltest::RunUiUntilSeen(gDisplay->name(), seen, watched);
}

// A clipboard tool of the desktop, run with its output (standard and error) on a pipe.
class ClipboardTool {
public:
    // Any failure leaves an object that is harmless to use: without a pipe, ReadUntil returns an
    // empty string, and without a process the destructor sends no signal. The arguments are taken
    // by value because argv needs writable strings that live until the spawn.
    explicit ClipboardTool(std::vector<std::string> arguments) {
        const std::string program = "/usr/bin/xclip";
        int fds[2];
        // The program is checked first, so no pipe is opened when it is absent. O_CLOEXEC keeps
        // the original descriptors out of the child, while the copies made onto its standard
        // output and error stay open.
        if (access(program.c_str(), X_OK) != 0 || pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);  // -verbose
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            // The pid is not meaningful after a failed spawn, so it is put back to the value that
            // the destructor ignores.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's own write end is closed by now. If it stayed open, reading would never see
        // the end of the output, even after the tool had exited.
        output_ = fds[0];
    }
    ~ClipboardTool() {
        // The guard matters: kill with a pid of -1 would signal every process this user may
        // signal. Waiting afterwards reaps the child, so no zombie is left behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    // A copy would stop the same process and close the same descriptor a second time.
    ClipboardTool(const ClipboardTool&) = delete;
    ClipboardTool& operator=(const ClipboardTool&) = delete;

    static bool Available() { return access("/usr/bin/xclip", X_OK) == 0; }

    // Reads the output until `marker` appears or the output ends; the text read.
    std::string ReadUntil(const std::string& marker) {
        std::string text;
        char buffer[256];
        // The marker is searched for in all the text so far, so it is found even when it is split
        // between two reads. An empty marker reads until the output ends. A read error ends the
        // loop just as the end of output does.
        while (output_ >= 0 && (marker.empty() || text.find(marker) == std::string::npos)) {
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// The display and the backend are set up once and shared by all tests of the suite, while each
// test creates and closes its own windows.
class GtkBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!bltest::VirtualDisplay::Available()) {
            return;
        }
        gDisplay = new bltest::VirtualDisplay();
        // The environment has to be complete before the backend is asked for, because GDK chooses
        // its display from it when it opens one. Clearing the Wayland variable and forcing x11
        // keeps the windows off the desktop of whoever runs the tests.
        setenv("DISPLAY", gDisplay->name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bus or settings daemon to wait for in a test.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // An empty name means that the server did not start. No backend is then requested, and
        // SetUp reports the failure for each test.
        if (auto bundle = gDisplay->name().empty() ? std::nullopt : gtk::BackendForDisplay()) {
            InstallBackend(std::move(*bundle));
            gGtk = true;
        }
        const auto zip = platform::BuildZip({{"Gtk.xml", kLayout}, {"Scroll.xml", kScrollLayout}});
        ASSERT_TRUE(zip && CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
    }
    static void TearDownTestSuite() {
        delete gDisplay;
        gDisplay = nullptr;
    }

    void SetUp() override {
        if (gDisplay == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_FALSE(gDisplay->name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(gGtk);
        ASSERT_STREQ(WindowBackend().Name(), "gtk");
    }

    // Creates and shows a window at (x, y) and waits until the server shows it drawn.
    Window open(TestWindow& window, const std::wstring& title, int x, int y, HWND owner = nullptr) {
        // Width and height are 0, so the size comes from the skin; the first test checks that this
        // gives 320 by 200.
        EXPECT_NE(window.Create(owner, title, WS_POPUP, 0, x, y, 0, 0), nullptr);
        window.ShowWindow(true, true);
        const std::string name = platform::Narrow(title);
        Window found = 0;
        EXPECT_TRUE(runUntilSeen([&](XClient& xc) {
            found = xc.FindWindow(name);
            return found != 0;
        }));
        // A window can be found before it has been painted. Waiting for the green of the button
        // means that callers start with a drawn window.
        EXPECT_TRUE(runUntilSeen(
            [&](XClient& xc) { return xc.PixelAt(found, kGrowPoint.x, kGrowPoint.y) == kGreen; },
            found));
        return found;
    }

    void close(TestWindow& window) {
        // The handle is taken before closing, since the wait asks about the handle and not about
        // the window object.
        const HWND hwnd = window.GetHWND();
        window.Close();
        EXPECT_TRUE(runUntil([&] { return !IsWindow(hwnd); }));
    }
};

TEST_F(GtkBackendTest, WindowHasTheSkinSizeIsDrawnAndFollowsMovesAndResizes) {
    const DisplayInfo display = GetDisplayInfo();
    EXPECT_EQ(display.width, 1280);
    EXPECT_EQ(display.height, 1024);
    EXPECT_EQ(display.scalePercent, 100);
    TestWindow window;
    const Window x = open(window, L"Gtk sizes", 100, 80);
    ASSERT_NE(x, 0u);
    {
        XClient xc(gDisplay->name());
        const auto geometry = xc.GeometryOf(x);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->x, 100);
        EXPECT_EQ(geometry->y, 80);
        EXPECT_EQ(geometry->width, 320);
        EXPECT_EQ(geometry->height, 200);
        EXPECT_EQ(geometry->depth, 32);  // a visual with alpha for the skin's transparency
        // The rows end at y 130, so 180 shows the background of the root layout.
        EXPECT_EQ(xc.PixelAt(x, 160, 180), kBlue);
        std::filesystem::create_directories(BL_BUILD_DIR "/screenshots");
        EXPECT_TRUE(xc.SavePng(x, BL_BUILD_DIR "/screenshots/test-gtk-window.png"));
    }

    // The pixel at y 340 lies beyond the old height of 200, so blue there shows that the renderer
    // has filled the enlarged area and not only that the server has resized the window.
    window.MoveWindow(300, 40, 320, 360);
    EXPECT_TRUE(runUntilSeen(
        [&](XClient& xc) {
            const auto g = xc.GeometryOf(x);
            return g && g->x == 300 && g->y == 40 && g->height == 360 &&
                   xc.PixelAt(x, 160, 340) == kBlue;
        },
        x));
    window.ResizeClient(-1, 150);
    EXPECT_TRUE(runUntilSeen(
        [&](XClient& xc) {
            const auto g = xc.GeometryOf(x);
            return g && g->height == 150;
        },
        x));

    window.ShowWindow(false);
    EXPECT_TRUE(runUntilSeen([&](XClient& xc) { return xc.FindWindow("Gtk sizes") == 0; }));
    window.ShowWindow(true);
    EXPECT_TRUE(runUntilSeen([&](XClient& xc) { return xc.FindWindow("Gtk sizes") != 0; }));
    close(window);
    EXPECT_TRUE(runUntilSeen([&](XClient& xc) { return xc.FindWindow("Gtk sizes") == 0; }));
}

TEST_F(GtkBackendTest, ClicksAndKeysThroughTheServerReachTheControls) {
    TestWindow window;
    const Window x = open(window, L"Gtk input", 200, 150);
    ASSERT_NE(x, 0u);
    // The driver has its own connection to the server, so its input takes the same way as a real
    // user's. Its coordinates are those of the screen: window origin plus point, here 200 + 160
    // and 150 + 70.
    XClient driver(gDisplay->name());

    driver.Click(200 + kGrowPoint.x, 150 + kGrowPoint.y);
    EXPECT_TRUE(runUntil([&] { return !window.clicks.empty(); }));
    EXPECT_EQ(window.clicks, std::vector<std::wstring>{L"grow"});
    // The rows have fixed heights and are stacked from the top, so the edit box stays at the same
    // point after the window has grown.
    EXPECT_TRUE(runUntilSeen(
        [&](XClient& xc) {
            const auto g = xc.GeometryOf(x);
            return g && g->height == 260;
        },
        x));

    // The click focuses the edit box; typed letters, a shifted one and Backspace arrive.
    driver.Click(200 + kEntryPoint.x, 150 + kEntryPoint.y);
    driver.Key(XK_k);
    driver.Key(XK_a, true);
    driver.Key(XK_7);
    driver.Key(XK_BackSpace);
    driver.Key(XK_o);
    EXPECT_TRUE(runUntil([&] { return window.text(L"entry") == L"kAo"; }))
        << platform::Narrow(window.text(L"entry"));
    // Shift held with the arrow keys selects; typing replaces the selection.
    driver.Key(XK_Left, true);
    driver.Key(XK_Left, true);
    // From the end of "kAo" two steps left select "Ao", and the z replaces both letters, leaving
    // "kz".
    driver.Key(XK_z);
    EXPECT_TRUE(runUntil([&] { return window.text(L"entry") == L"kz"; }))
        << platform::Narrow(window.text(L"entry"));
    close(window);
}

TEST_F(GtkBackendTest, ShownWindowTakesTheKeyboardAndTabAndReturnPressItsButtons) {
    // The pointer lies outside the window: keys reach it only as the window with the focus.
    XClient driver(gDisplay->name());
    driver.MoveTo(5, 5);
    TestWindow window;
    const Window x = open(window, L"Gtk keyboard", 400, 300);
    ASSERT_NE(x, 0u);
    EXPECT_TRUE(runUntilSeen([&](XClient& xc) { return xc.FocusedTopLevel() == x; }));
    // Close button first, then "grow", whose press grows the window.
    driver.Key(XK_Tab);
    driver.Key(XK_Tab);
    // Return acts on the control that has the focus, so the test waits for the focus to arrive
    // before pressing it.
    EXPECT_TRUE(runUntil([&] {
        return window.GetPaintManager().GetFocus() == window.GetPaintManager().FindControl(L"grow");
    }));
    driver.Key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return !window.clicks.empty(); }));
    EXPECT_EQ(window.clicks, std::vector<std::wstring>{L"grow"});
    // Shift+Tab goes back to the close button; Space presses it.
    driver.Key(XK_Tab, true);
    driver.Key(XK_space);
    const HWND hwnd = window.GetHWND();
    EXPECT_TRUE(runUntil([&] { return !IsWindow(hwnd); }));
}

TEST_F(GtkBackendTest, WheelThroughTheServerScrollsThePanelUnderThePointer) {
    // The three children are 450 high together in a window of 200, which leaves something to
    // scroll.
    TestWindow window(L"Scroll.xml");
    ASSERT_NE(window.Create(nullptr, L"Gtk wheel", WS_POPUP, 0, 300, 200, 0, 0), nullptr);
    window.ShowWindow(true, true);
    Window x = 0;
    ASSERT_TRUE(runUntilSeen([&](XClient& xc) {
        x = xc.FindWindow("Gtk wheel");
        return x != 0;
    }));
    auto* panel = dynamic_cast<CContainerUI*>(window.GetPaintManager().FindControl(L"panel"));
    ASSERT_NE(panel, nullptr);
    XClient driver(gDisplay->name());
    // The pointer is placed 100 pixels inside the window on both axes, over the panel, before the
    // wheel turns.
    driver.MoveTo(300 + 100, 200 + 100);
    driver.Wheel(true);
    EXPECT_TRUE(runUntil([&] { return panel->GetScrollPos() > 0; }));
    // Two notches back follow one forward, and the position must come to rest at 0, the top.
    driver.Wheel(false);
    driver.Wheel(false);
    EXPECT_TRUE(runUntil([&] { return panel->GetScrollPos() == 0; }));
    close(window);
}

TEST_F(GtkBackendTest, PressInTheCaptionMovesTheWindowButItsButtonsStillClick) {
    TestWindow window;
    const Window x = open(window, L"Gtk caption", 100, 100);
    ASSERT_NE(x, 0u);
    XClient driver(gDisplay->name());
    driver.MoveTo(100 + kCaptionPoint.x, 100 + kCaptionPoint.y);
    driver.Press(true);
    // The move follows the pointer once GTK has taken the drag.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    // The press was at (120, 120) and the release is at (220, 180). The window must move by the
    // same 100 and 60, from (100, 100) to (200, 160).
    driver.MoveTo(150 + kCaptionPoint.x, 130 + kCaptionPoint.y);
    driver.MoveTo(200 + kCaptionPoint.x, 160 + kCaptionPoint.y);
    driver.Press(false);
    EXPECT_TRUE(runUntilSeen(
        [&](XClient& xc) {
            const auto g = xc.GeometryOf(x);
            return g && g->x == 200 && g->y == 160;
        },
        x));
    // The server's geometry and the window's own record of its place are separate, and the second
    // follows only once the loop has handled the change, so it gets its own wait.
    EXPECT_TRUE(runUntil([&] { return window.GetWindowRect().left == 200; }));
    EXPECT_EQ(window.GetWindowRect().top, 160);
    EXPECT_TRUE(window.clicks.empty());

    // The close button lies in the caption strip too; it closes instead of dragging.
    const HWND hwnd = window.GetHWND();
    // The point (300, 20) inside the moved window falls on the close button, which covers x 280 to
    // 320.
    driver.Click(200 + 300, 160 + 20);
    EXPECT_TRUE(runUntil([&] { return !IsWindow(hwnd); }));
}

TEST_F(GtkBackendTest, GlibLoopDeliversPostsSendsAndTimersFromOtherThreads) {
    TestWindow window;
    ASSERT_NE(window.Create(nullptr, L"Gtk loop", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    const HWND hwnd = window.GetHWND();
    SetTimer(hwnd, 5, 20);
    LRESULT sent = 0;
    // SendMessage holds the worker until the UI thread has answered. The loop must therefore run
    // before the join; joining first would leave both threads waiting for each other.
    std::thread worker([&] {
        for (WPARAM i = 0; i < 50; ++i) {
            PostMessage(hwnd, WM_USER + 1, i);
        }
        sent = SendMessage(hwnd, WM_USER + 2, 7);
    });
    // Fifty posts and one send make 51 messages. The timer is awaited as well, to show that a busy
    // queue does not keep it from firing.
    EXPECT_TRUE(runUntil([&] { return window.received.size() == 51 && window.timerTicks >= 3; }));
    worker.join();
    EXPECT_EQ(sent, 1007);
    ASSERT_EQ(window.received.size(), 51u);
    // The posts must arrive as 0 to 49 in the first fifty places. A send that overtook them would
    // put its 7 among them and shift the rest.
    for (WPARAM i = 0; i < 50; ++i) {
        EXPECT_EQ(window.received[i], i);
    }
    KillTimer(hwnd, 5);
    close(window);
}

TEST_F(GtkBackendTest, ModalBoxDisablesItsOwnerUntilItCloses) {
    TestWindow owner;
    const Window ownerX = open(owner, L"Gtk owner", 50, 50);
    ASSERT_NE(ownerX, 0u);
    TestWindow box;
    // The button's click closes the box with 7, which must come back as the result of ShowModal.
    box.closeOnGrow = 7;
    ASSERT_NE(box.Create(owner.GetHWND(), L"Gtk box", WS_POPUP, 0, 500, 400, 0, 0), nullptr);

    std::thread user;
    // ShowModal does not return until the box closes, so the clicks have to come from another
    // thread, which the observer starts.
    CWindowWnd::SetModalObserver([&](HWND) {
        user = std::thread([&] {
            XClient xc(gDisplay->name());
            Window boxX = 0;
            xc.Wait([&] {
                boxX = xc.FindWindow("Gtk box");
                return boxX != 0;
            });
            xc.Watch(boxX);
            xc.Wait([&] { return xc.PixelAt(boxX, kGrowPoint.x, kGrowPoint.y) == kGreen; });
            // The owner's button first (disabled: nothing happens), then the box's button.
            xc.Click(50 + kGrowPoint.x, 50 + kGrowPoint.y);
            // Both clicks go through one connection, so the owner's comes first. When the box has
            // closed, the click on the disabled owner has already been sent.
            xc.Click(500 + kGrowPoint.x, 400 + kGrowPoint.y);
        });
    });
    const UINT result = box.ShowModal();
    // The observer refers to locals of this test and must not outlive them.
    CWindowWnd::SetModalObserver(nullptr);
    user.join();
    EXPECT_EQ(result, 7u);
    EXPECT_TRUE(owner.clicks.empty());
    EXPECT_TRUE(owner.IsEnabled());

    XClient driver(gDisplay->name());
    // The same click that had no effect during the modal loop now has to reach the owner.
    driver.Click(50 + kGrowPoint.x, 50 + kGrowPoint.y);
    EXPECT_TRUE(runUntil([&] { return !owner.clicks.empty(); }));
    close(owner);
}

TEST_F(GtkBackendTest, FolderChooserIsModalOpensAtTheFolderAskedForAndEscapeCancelsIt) {
    TestWindow owner;
    ASSERT_NE(open(owner, L"Gtk browse", 50, 50), 0u);
    bltest::TempDir sandbox;
    std::filesystem::create_directories(sandbox.file("apps"));
    std::atomic<bool> ownerDisabledMeanwhile{false};
    std::string openedAt;
    // The thread starts before the chooser is opened, because BrowseForFolder blocks until there
    // is an answer.
    std::thread user([&] {
        XClient xc(gDisplay->name());
        Window dialog = 0;
        xc.Wait([&] {
            dialog = xc.FindWindow("Choose a folder");
            return dialog != 0;
        });
        const auto g = xc.GeometryOf(dialog);
        if (g) {
            // Keyboard focus follows the pointer on a server without a window manager.
            xc.MoveTo(g->x + g->width / 2, g->y + 10);
        }
        // GTK may be used only on its own thread, so the worker hands this part over, and the
        // chooser's modal loop runs it. It comes before Escape, while the chooser still exists to
        // be asked.
        MessageLoop::Instance().RunOnUiThread([&] {
            ownerDisabledMeanwhile = !IsWindowEnabled(owner.GetHWND());
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                if (GTK_IS_FILE_CHOOSER(item->data)) {
                    if (gchar* folder =
                            gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(item->data))) {
                        openedAt = folder;
                        g_free(folder);
                    }
                }
            }
            g_list_free(windows);
        });
        xc.Key(XK_Escape);
    });
    // The box names a folder still to be made: the chooser opens at the part that exists.
    const auto answer = BrowseForFolder(owner.GetHWND(), L"Choose a folder",
                                        platform::Widen(sandbox.file("apps/Kelvo/Kelvo Snapword")));
    user.join();
    EXPECT_EQ(answer, std::nullopt);
    // Only apps was created, so the two missing parts below it are dropped.
    EXPECT_EQ(openedAt, sandbox.file("apps"));
    EXPECT_TRUE(ownerDisabledMeanwhile.load());
    EXPECT_TRUE(owner.IsEnabled());
    close(owner);
}

TEST_F(GtkBackendTest, EditBoxPastesFromAndCopiesToTheDesktopClipboard) {
    if (!ClipboardTool::Available()) {
        GTEST_SKIP() << "xclip is not installed";
    }
    // The two escaped bytes are the UTF-8 form of one letter outside ASCII. The literal is split
    // after them because the following b is a hexadecimal digit and would otherwise be read as
    // part of the escape.
    const std::string offered =
        "/opt/Kelvo \xC3\x9C"
        "bung";
    const std::string offeredPath = ::testing::TempDir() + "/clipboard-offer.txt";
    {
        std::FILE* file = std::fopen(offeredPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(offered.c_str(), file);
        std::fclose(file);
    }
    TestWindow window;
    const Window x = open(window, L"Gtk clipboard", 200, 150);
    ASSERT_NE(x, 0u);
    XClient driver(gDisplay->name());

    // Another program owns the clipboard (it says so once it does): Ctrl+V pastes its text.
    ClipboardTool owner({"-selection", "clipboard", "-verbose", "-i", offeredPath});
    // Both waits come before the paste: the tool's message shows that it is serving, and the
    // server then confirms that the clipboard has an owner. Pressing Ctrl+V earlier could find it
    // empty.
    ASSERT_NE(owner.ReadUntil("Waiting for selection requests").find("Waiting"), std::string::npos);
    ASSERT_TRUE(driver.WaitForSelectionOwner("CLIPBOARD"));
    driver.Click(200 + kEntryPoint.x, 150 + kEntryPoint.y);
    driver.Key(XK_v, false, true);
    EXPECT_TRUE(runUntil([&] { return window.text(L"entry") == platform::Widen(offered); }))
        << platform::Narrow(window.text(L"entry"));

    // Ctrl+A, Ctrl+C in the box: another program reads what the box holds.
    driver.Key(XK_End);
    driver.Key(XK_2);
    driver.Key(XK_a, false, true);
    driver.Key(XK_c, false, true);
    driver.Key(XK_End);
    // End has dropped the selection, so the 3 is appended instead of replacing the text. The
    // clipboard should still end in 2, which tells the copied text from what the box holds now.
    driver.Key(XK_3);
    // Keys arrive in order: once the 3 is in, the copy before it has been made.
    EXPECT_TRUE(runUntil([&] { return window.text(L"entry") == platform::Widen(offered + "23"); }));
    std::optional<std::string> read;
    // The tool gets the text from this very process, which can answer only while its loop runs.
    // Reading on the UI thread would block that loop, so the read happens on a worker.
    std::thread reader([&] {
        ClipboardTool tool({"-selection", "clipboard", "-o"});
        std::string text = tool.ReadUntil("");
        // The result is stored on the UI thread, where the condition below reads it, so the two
        // never touch it at the same time. The text is captured by value.
        MessageLoop::Instance().RunOnUiThread([&read, text] { read = text; });
    });
    EXPECT_TRUE(runUntil([&] { return read.has_value(); }));
    reader.join();
    EXPECT_EQ(read.value_or("?"), offered + "2");
    close(window);
}

}  // namespace
