// The downloader as a user runs it, on a private X server, closed from the desktop while it
// downloads (as a window manager asks for its close button or Alt+F4): it asks "Are you sure to
// cancel installation?" first. Escape keeps the download going; "Cancel", reached with Tab and
// pressed with Return, ends the program with status 0, records the close of a download, and
// leaves the package and its resume file for the next run to continue. Install is pressed with
// the keyboard alone: the window has the keyboard from the start.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DownloaderSandbox.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SimServer.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XClient.h"

namespace {

namespace fs = std::filesystem;
using bltest::XClient;

constexpr const char* kTitle = "Kelvo Snapword";
constexpr int kTimeoutMs = 60000;

// The question over the main window `main`: the other window of the same title, once drawn
// (its white face below the text) and given the keyboard; 0 when none came.
Window WaitForQuestion(XClient& xc, Window main) {
    Window box = 0;
    const bool shown = xc.Wait([&] {
        for (const Window candidate : xc.FindWindows(kTitle)) {
            if (candidate != main) {
                box = candidate;
            }
        }
        return box != 0;
    });
    if (!shown) {
        return 0;
    }
    xc.Watch(box);
    xc.Wait([&] { return xc.PixelAt(box, 20, 170) == 0xFFFFFFFFu; });
    return xc.Wait([&] { return xc.FocusedTopLevel() == box; }) ? box : 0;
}

TEST(GtkCloseRequestTest, DesktopCloseDuringTheDownloadAsksAndCancelKeepsTheResumeFile) {
    if (!bltest::VirtualDisplay::Available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    bltest::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    bltest::DownloaderSandbox sandbox;
    const std::string executable = sandbox.install(BL_BIN_DIR "/bl-downloader");
    // Attended: usage events go to the simulator. The package comes slowly, so the download is
    // still running when the desktop asks to close.
    sim.writeSettings(executable);
    sim.setUpdateReply(
        "<Downloader><Software_name>Kelvo Snapword</Software_name>"
        "<Software_version>1.0.0.0</Software_version><Process_name>Kelvo Snapword.exe"
        "</Process_name><Download_url>{http}/fault/rate=16384/files/snapword_kelvo.exe"
        "</Download_url><Extra_download_url>{http}/fault/rate=16384/files/snapword_kelvo.exe"
        "</Extra_download_url></Downloader>");

    XClient xc(display.name());
    ASSERT_TRUE(xc.connected());
    xc.MoveTo(1, 1);  // keys reach the window only as the window with the keyboard
    auto process = sandbox.start(executable, {}, "output.txt",
                                 {{"DISPLAY", display.name()},
                                  {"BL_HEADLESS", ""},  // the real window, on this display
                                  {"GDK_BACKEND", "x11"},
                                  {"NO_AT_BRIDGE", "1"},
                                  {"GSETTINGS_BACKEND", "memory"},
                                  {"BROWSER", "true"}});
    ASSERT_TRUE(process->started());
    Window main = 0;
    ASSERT_TRUE(xc.Wait(
        [&] {
            main = xc.FindWindow(kTitle);
            return main != 0;
        },
        std::chrono::milliseconds(kTimeoutMs)))
        << process->output();
    xc.Watch(main);
    ASSERT_TRUE(xc.Wait([&] { return xc.FocusedTopLevel() == main; }))
        << "the window did not take the keyboard";

    // Tab to Install, Return: the download starts, and with it its resume file.
    xc.Key(XK_Tab);
    xc.Key(XK_Return);
    const std::string package = sandbox.packageFolder() + "/snapword_kelvo_1.0.0.0.exe";
    ASSERT_TRUE(bltest::WaitFor([&] { return fs::exists(package + ".xml"); }, kTimeoutMs))
        << process->output();

    // "Continue" by Escape: nothing ends.
    xc.RequestClose(main);
    ASSERT_NE(WaitForQuestion(xc, main), 0u) << "no question";
    xc.Key(XK_Escape);
    EXPECT_TRUE(xc.Wait([&] { return xc.FindWindows(kTitle).size() == 1; }));
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(sim.usageLabels("Close", "CrashRate").empty());

    // "Cancel": the program ends at once, as a download closed by the user.
    xc.RequestClose(main);
    ASSERT_NE(WaitForQuestion(xc, main), 0u) << "no question";
    xc.Key(XK_Tab);
    xc.Key(XK_Return);
    EXPECT_EQ(process->waitExit(kTimeoutMs), 0) << process->output();
    EXPECT_EQ(sim.usageLabels("Close", "CrashRate"), std::vector<std::string>{"close02"});
    // What was downloaded stays for the next run to continue.
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(fs::exists(package + ".xml"));
}

}  // namespace
