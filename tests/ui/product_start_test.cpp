// The finish page's start button against a demo product installed in a sandbox: the product's
// executable is found below the install folder and started, behind the start window or at
// once; failures show the "use the desktop shortcut" box; a plain download is shown in the file
// manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/controls/CAlientWnd.h"
#include "tests/support/DemoProduct.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/FakeShellOpen.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// The bare name serves twice: it names the demo file put below the install folder and it is the
// value of Process_name, so the lookup finds the product only while both agree.
constexpr const wchar_t* kProductExe = L"kelvo-demo";

// Every test gets a real main window on the headless driver, with the demo product already in
// place. The window is held twice, as a pointer for calling it and as hwnd_, because most tests
// end with the window closed and can then only ask through the handle whether it still exists.
class ProductStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        folders_.emplace(sandbox_, "tmp", std::vector<std::string>{"SUDO_UID", "PKEXEC_UID"});
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        fs::create_directories(sandbox_.file("home/Desktop"));
        bltest::OpenFoldersToEveryone(sandbox_.path());

        // A failed assertion here leaves SetUp before a window exists. TearDown still runs then,
        // and finds hwnd_ null.
        ASSERT_TRUE(bltest::UseEmbeddedSkin());
        openWindow();
    }

    // A main window on its finish page with the demo product installed.
    void openWindow() {
        // The old product has to go before the new one is built. The assignment below constructs
        // the new object first and destroys the old one afterwards, so without this reset the old
        // destructor would run on the same path after the new product was set up.
        product_.reset();
        // Closing the window before ended the program's message loop; no loop runs here, so the
        // quit request would stay pending and hold up every later pump.
        ui::MessageLoop::Instance().Reset();
        window_ = new InstallUIMainWnd();
        ASSERT_NE(
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400),
            nullptr);
        hwnd_ = window_->GetHWND();
        window_->ShowWindow();
        ui::HeadlessDriver::Pump();

        // The product installed two folders below the install folder.
        window_->GetPaintManager()
            .FindControl(L"install_file_path_edit")
            ->SetText(platform::Widen(sandbox_.file("programs")));
        // The folder is read back from the window instead of being assumed from the text just
        // entered, so the product and all later path checks use the folder the window itself works
        // with.
        window_->getInstallDir(installDir_);
        product_ = std::make_unique<bltest::DemoProduct>(
            platform::Narrow(installDir_) + "/app/bin/" + platform::Narrow(kProductExe),
            sandbox_.file("product-report"));
        // These values make the normal start possible: a bare executable name, loadState 2 (with 1
        // the last test expects no executable at all) and a download address ending in .exe (the
        // .zip one leads to the file manager instead). Tests change single values from here.
        config().Process_name = kProductExe;
        config().loadState = 2;
        config().admin_flag = 0;
        config().Extra_download_url = L"https://127.0.0.1/files/snapword_kelvo.exe";
    }

    void TearDown() override {
        // Tests that close the window themselves leave nothing to destroy, hence the check. The
        // logger goes back to its defaults while the sandbox folder still exists, since sandbox_
        // is destroyed only with the fixture.
        if (ui::IsWindow(hwnd_)) {
            ui::DestroyWindow(hwnd_);
        }
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    // Looks the settings up through the current window on each call. After openWindow() this is
    // the new window's object, so a reference kept from before must not be used and values have to
    // be set again.
    CConfigure& config() { return *window_->config; }

    // The next modal window: its class, and whether the main window was visible meanwhile.
    struct ModalSeen {
        std::wstring className;
        ui::HWND owner = nullptr;
        // Starts as true so that a handler that never ran cannot satisfy a check that the main
        // window was hidden.
        bool mainVisible = true;
    };
    // Answers the "use the desktop shortcut" box with its button.
    void answerBoxWith(ModalSeen& seen) {
        // Must be registered before the call that opens the box, because that call does not return
        // until the box is answered. The handler keeps a reference to seen, which therefore has to
        // outlive the box. Class and owner are read before the click, which ends the box.
        ui::HeadlessDriver::OnNextModal([this, &seen](ui::HWND box) {
            ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(box);
            seen.className = window->GetWindowClassName();
            seen.owner = window->GetOwner();
            seen.mainVisible = ui::IsWindowVisible(hwnd_);
            ui::HeadlessDriver::Click(box, L"btn_yes");
        });
    }

    // Declared first and so destroyed last: the product, the driver and the folders all go while
    // the sandbox directory is still there.
    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    ui::HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
    ui::HWND hwnd_ = nullptr;
    std::wstring installDir_;
    std::unique_ptr<bltest::DemoProduct> product_;
};

TEST_F(ProductStartTest, WithoutStartWindowTheProductStartsAndTheDownloaderCloses) {
    for (const int adminFlag : {1, 0}) {
        SCOPED_TRACE(adminFlag);
        if (adminFlag == 0) {
            openWindow();  // the first window closed
        }
        // Set after openWindow(), since the second pass has a new window with its own settings. A
        // duration of 0 means no start window, so no modal handler is needed here.
        config().Gif_duration = 0;
        config().admin_flag = adminFlag;
        bltest::LogCapture log;
        window_->onStartApp();
        EXPECT_TRUE(window_->productStarted);
        const auto report = product_->waitForStart();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->workingDir, platform::Narrow(installDir_) + "/app/bin");
        // With no sub program the log line still carries a pair of quotes with nothing between
        // them.
        EXPECT_EQ(
            log.countStartingWith(" get main exe: \"" + product_->path() + "\" and sub exe: \"\""),
            1);
        // The close is carried out by the message loop, so the window counts as gone only after
        // pumping.
        ui::HeadlessDriver::Pump();
        EXPECT_FALSE(ui::IsWindow(hwnd_));
    }
}

TEST_F(ProductStartTest, TheStartWindowShowsWhileTheProductStartsThenEverythingCloses) {
    config().Gif_duration = 1;
    ModalSeen seen;
    std::wstring firstFrame;
    std::wstring laterFrame;
    ui::HeadlessDriver::OnNextModal([&](ui::HWND start) {
        ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(start);
        seen.className = window->GetWindowClassName();
        seen.owner = window->GetOwner();
        seen.mainVisible = ui::IsWindowVisible(hwnd_);
        EXPECT_EQ(window->GetTitle(), config().Software_name);
        ui::CControlUI* layer = ui::HeadlessDriver::ManagerOf(start)->FindControl(L"foreImage");
        // The frame counter belongs to the class, not to one window, so the test takes the value
        // it finds instead of expecting 0. One period later it must be one higher, wrapping at the
        // end: with 21 frames, 20 is followed by 0.
        const int frame = CAlientWnd::NextFrame();
        driver_.AdvanceClock(CAlientWnd::kFramePeriodMs);
        firstFrame = layer->GetBkImage();
        EXPECT_EQ(CAlientWnd::NextFrame(), (frame + 1) % CAlientWnd::kFrameCount);
        driver_.AdvanceClock(CAlientWnd::kFramePeriodMs * CAlientWnd::kFrameCount);
        laterFrame = layer->GetBkImage();
    });
    // Returns only when the start window has closed. The handler does not close it, so it ends by
    // itself once its duration of 1 is over; the main window still needs the pump below.
    window_->onStartApp();

    EXPECT_EQ(seen.className, L"CALIENTWND_UI_Frame");
    EXPECT_EQ(seen.owner, hwnd_);
    EXPECT_FALSE(seen.mainVisible);
    EXPECT_TRUE(firstFrame.starts_with(L"skin/gif/bg") && firstFrame.ends_with(L".png"));
    // The length check pins the number to two digits; prefix and suffix alone would also accept
    // bg7.png or bg100.png.
    EXPECT_EQ(firstFrame.size(), std::wstring(L"skin/gif/bg00.png").size());
    EXPECT_EQ(laterFrame, firstFrame);  // 21 frames later the same picture again
    EXPECT_TRUE(product_->waitForStart());
    EXPECT_EQ(ui::CWindowWnd::Find(L"CALIENTWND_UI_Frame"), nullptr);
    ui::HeadlessDriver::Pump();
    EXPECT_FALSE(ui::IsWindow(hwnd_));
}

TEST_F(ProductStartTest, TheStartWindowCanBeMinimisedAndClosedBeforeItsTimeIsUp) {
    CAlientWnd::StartRequest request;
    request.adminFlag = 1;
    request.mainCommand = L"\"" + platform::Widen(product_->path()) + L"\"";
    request.subCommand = L"\"\"";
    request.title = L"Kelvo Snapword";
    request.gifDuration = 600;  // the close button ends the wait long before
    bool minimised = false;
    ui::HeadlessDriver::OnNextModal([&minimised](ui::HWND start) {
        ui::HeadlessDriver::Click(start, L"minbtn");
        // Recorded before the window is brought back, which has to happen before its close button
        // is clicked.
        minimised = ui::CWindowWnd::FromHandle(start)->IsMinimized();
        ui::SwitchToThisWindow(start);
        ui::HeadlessDriver::Click(start, L"closebtn");
    });
    // Closing early gives the result 2 and does not cancel the start: the product must still
    // report.
    EXPECT_EQ((new CAlientWnd(request))->showModal(hwnd_), 2);
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(product_->waitForStart());
}

TEST_F(ProductStartTest, AMissingProductShowsTheShortcutBoxAndStillCloses) {
    for (const int gifDuration : {0, 1}) {
        SCOPED_TRACE(gifDuration);
        if (gifDuration == 1) {
            openWindow();
        }
        config().Process_name = L"not-installed";
        config().Gif_duration = gifDuration;
        bltest::LogCapture log;
        ModalSeen start;
        ModalSeen box;
        if (gifDuration == 0) {
            answerBoxWith(box);
        } else {
            // The box comes from the start window's thread, over the start window.
            ui::HeadlessDriver::OnNextModal([&](ui::HWND hwnd) {
                start.className = ui::CWindowWnd::FromHandle(hwnd)->GetWindowClassName();
                // Holds the start window's own handle, not its owner, so that the check below can
                // compare it with the owner of the box.
                start.owner = hwnd;
                // A handler serves one modal window. The start window uses up the first, so the
                // one for the box is registered from inside it, before the box can appear.
                answerBoxWith(box);
            });
        }
        window_->onStartApp();
        EXPECT_EQ(box.className, L"MESSAGEBOX_UI_Frame");
        EXPECT_EQ(log.countStartingWith(" CreateProcess failed1 (2)"), 1);
        if (gifDuration == 0) {
            EXPECT_EQ(box.owner, hwnd_);
        } else {
            EXPECT_EQ(start.className, L"CALIENTWND_UI_Frame");
            EXPECT_EQ(box.owner, start.owner);
        }
        ui::HeadlessDriver::Pump();
        EXPECT_FALSE(ui::IsWindow(hwnd_));
    }
}

TEST_F(ProductStartTest, AProductThatNeedsANewerNetFrameworkStartsWithoutTheStartWindow) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before onStartApp() runs.
    std::ofstream(platform::Narrow(installDir_) + "/NetFrameCheck.db")
        << "[Settings]\nNetFrameworkVersion=4.8\n";
    config().Gif_duration = 3;
    bool modal = false;
    // Expected not to run. If a window does open, it is closed at once, so the test fails instead
    // of hanging.
    ui::HeadlessDriver::OnNextModal([&modal](ui::HWND hwnd) {
        modal = true;
        ui::CWindowWnd::FromHandle(hwnd)->Close(1);
    });
    window_->onStartApp();
    EXPECT_FALSE(modal);
    EXPECT_EQ(config().Gif_duration, 0);
    EXPECT_TRUE(product_->waitForStart());
    // Drops the unused handler, which refers to the local variable modal and must not outlive this
    // test.
    ui::HeadlessDriver::OnNextModal(nullptr);
}

TEST_F(ProductStartTest, APlainDownloadIsShownInTheFileManagerAndTheWindowStays) {
    bltest::FakeShellOpen desktop;
    config().Extra_download_url = L"https://127.0.0.1/files/snapword_kelvo.zip";
    window_->onStartApp();
    // Must stop the test on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(desktop.shownFiles().size(), 1u);
    const std::string shown = desktop.shownFiles().front();
    EXPECT_EQ(shown, platform::Narrow(window_->packageBaseDir) + "/" +
                         platform::Narrow(window_->getPackageFileName(true)));
    EXPECT_FALSE(window_->productStarted);
    ui::HeadlessDriver::Pump();
    EXPECT_TRUE(ui::IsWindow(hwnd_));
    EXPECT_FALSE(product_->waitForStart(300));
}

TEST_F(ProductStartTest, OnlyAPlainProductNameInsideTheInstallFolderIsStarted) {
    // A script outside the install folder that a reply's product name could point at.
    const std::string outside = sandbox_.file("elsewhere/x.sh");
    // The script really exists and can report a start, so an empty result comes from the name
    // being refused and not from a missing file.
    bltest::DemoProduct script(outside, sandbox_.file("script-report"));
    fs::create_symlink(outside, platform::Narrow(installDir_) + "/app/kelvo-link");
    const std::wstring relative =
        platform::Widen(fs::relative(outside, platform::Narrow(installDir_)).string());
    // In order: a path climbing out of the install folder, an absolute path, a plain name that is
    // a link leading outside, and the real product written with its folders. The last is refused
    // too, although the file is there, because a name may not contain a path.
    const std::wstring names[] = {relative, platform::Widen(outside), L"kelvo-link",
                                  std::wstring(L"app/bin/") + kProductExe};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(platform::Narrow(name));
        config().Process_name = name;
        std::wstring sub;
        int subId = 0;
        EXPECT_EQ(window_->getStartExePaths(sub, subId), L"");
    }
    config().Gif_duration = 0;
    config().Process_name = relative;
    ModalSeen box;
    answerBoxWith(box);
    window_->onStartApp();
    EXPECT_EQ(box.className, L"MESSAGEBOX_UI_Frame");
    EXPECT_FALSE(script.waitForStart(300));
    EXPECT_FALSE(product_->waitForStart(300));
}

TEST_F(ProductStartTest, TheSubProgramIsFoundOnlyForOneDownloadedRecordInsideTheInstallFolder) {
    const std::string kit = platform::Narrow(installDir_) + "/Kit Tools/bin/kit";
    fs::create_directories(fs::path(kit).parent_path());
    std::ofstream(kit) << "#!/bin/sh\n";
    const std::string outside = sandbox_.file("elsewhere/kit");
    fs::create_directories(fs::path(outside).parent_path());
    std::ofstream(outside) << "#!/bin/sh\n";

    struct Case {
        bool toolkit;
        int startSubProgram;
        int downloaded;
        // How many identical records are put in the list; two of them already rule out a sub
        // program.
        int records;
        std::wstring installDir;
        std::wstring launchName;
        std::wstring expectedSub;
        int expectedId;
    };
    const std::wstring found = platform::Widen(kit);
    // The first two rows find the kit, from the folder above it and from its own folder. The next
    // four fail a condition on the toolkit, the start setting, the download or the record count,
    // and the id stays 0. The remaining rows pass those conditions, so the id becomes 77, but
    // their folder or name is refused and the path stays empty.
    const Case cases[] = {
        {true, 1, 1, 1, L"Kit Tools", L"kit", found, 77},
        {true, 1, 1, 1, L"Kit Tools/bin", L"kit", found, 77},
        {true, 0, 1, 1, L"Kit Tools", L"kit", L"", 0},
        {true, 1, 0, 1, L"Kit Tools", L"kit", L"", 0},
        {true, 1, 1, 2, L"Kit Tools", L"kit", L"", 0},
        {false, 1, 1, 1, L"Kit Tools", L"kit", L"", 0},
        {true, 1, 1, 1, L"../../elsewhere", L"kit", L"", 77},
        {true, 1, 1, 1, L"Kit Tools", L"../kit", L"", 77},
        {true, 1, 1, 1, L"Kit Tools", L"bin/kit", L"", 77},  // a launch name is one name
        // Links inside the install folder that lead out of it are not followed.
        {true, 1, 1, 1, L"Kit Tools", L"kit-link", L"", 77},
        {true, 1, 1, 1, L"Linked Tools", L"kit", L"", 77},
    };
    fs::create_symlink(outside, platform::Narrow(installDir_) + "/Kit Tools/kit-link");
    fs::create_directory_symlink(fs::path(outside).parent_path(),
                                 platform::Narrow(installDir_) + "/Linked Tools");
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Narrow(c.installDir + L" " + c.launchName));
        window_->hasSubPrograms = c.toolkit;
        config().StartSubProgram = c.startSubProgram;
        // The list belongs to the window and lasts across the cases, so leftovers would spoil the
        // record count.
        window_->subPrograms->clear();
        for (int i = 0; i < c.records; ++i) {
            SubProgramInfo info;
            info.parent_pid = 77;
            info.downloaded = c.downloaded;
            info.install_dir = c.installDir;
            info.launch_name = c.launchName;
            window_->subPrograms->append({{info, L""}});
        }
        std::wstring sub;
        int subId = 0;
        // The main executable is found in every case: a refused sub program does not hold back the
        // product.
        EXPECT_EQ(window_->getStartExePaths(sub, subId), platform::Widen(product_->path()));
        EXPECT_EQ(sub, c.expectedSub);
        EXPECT_EQ(subId, c.expectedId);
    }
    config().loadState = 1;  // a product file that did not load names no executable
    std::wstring sub;
    int subId = 0;
    EXPECT_EQ(window_->getStartExePaths(sub, subId), L"");
}

}  // namespace
