// The main window's views and reactions, driven headless: clicks by control name, the messages
// the install worker posts, and time moved by the test clock.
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
#include "platform/ui/COptionUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MarkupText.h"
#include "platform/ui/MessageLoop.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/WindowMessages.h"
#include "src/messagebox/MessageBoxWnd.h"
#include "src/tables/LanguageTables.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/FakeShellOpen.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace WindowMessages;

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// Each test runs a real main window over its own sandboxed user folders. A test acts through
// click(), post() or the driver's clock, all of which leave the queued messages handled, and then
// reads the controls by name, the window's own fields and boxes_. SetUp takes away the timer that
// would press Install, so a run starts only when a test asks for it. Once a test has closed the
// window it looks only at hwnd_, boxes_ and the log, no longer at window_.
class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folders_.emplace(sandbox_);
        // The skin has to be in place before Create, which builds the controls from it; a skin
        // that fails to load is reported by the assertion on hwnd_.
        ASSERT_TRUE(bltest::UseEmbeddedSkin());
        // This is a static of the window class, so it is set afresh for each test. The heights
        // expected below come from it: 571 with the settings open, 571 - 200 = 371 without.
        InstallUIMainWnd::baseWindowHeight = 571;

        window_ = new InstallUIMainWnd();
        hwnd_ =
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
        ASSERT_NE(hwnd_, nullptr) << platform::Narrow(window_->GetSkinError());
        // Unattended runs press Install by themselves after two seconds; these tests press it.
        ui::KillTimer(hwnd_, kAutoInstallTimer);
        // With this format 45 reads "Installing 45%": no decimals, and %% prints the sign itself.
        // It is used when the language has no progress texts.
        window_->progressFormat = L"Installing %0.f%%";
        ui::HeadlessDriver::Pump();
        // Every message box is answered at once, and its kind noted.
        ui::CWindowWnd::SetModalObserver([this](ui::HWND box) {
            // A box that is not a MessageBoxWnd is noted as 0, so an unexpected window still shows
            // up in boxes_ and fails the comparison there.
            auto* window = dynamic_cast<MessageBoxWnd*>(ui::CWindowWnd::FromHandle(box));
            boxes_.push_back(window == nullptr ? 0 : static_cast<int>(window->kind()));
            ui::CWindowWnd::FromHandle(box)->Close(boxAnswer_);
        });
    }

    void TearDown() override {
        // The observer is held by the class, not by the window, and it captures this fixture. It
        // must go before the fixture does, or a later box would call into a destroyed object.
        ui::CWindowWnd::SetModalObserver(nullptr);
        // Several tests close the window themselves, so the handle may already be gone here.
        if (ui::IsWindow(hwnd_)) {
            ui::DestroyWindow(hwnd_);
        }
        // The loop is a single shared instance: what one test leaves in it must not reach the
        // next.
        ui::MessageLoop::Instance().Reset();
        // The default logger outlives the test as well. It gets its default settings back while
        // the sandbox, where the window's log lies, still exists.
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    ui::CControlUI* control(const wchar_t* name) {
        return window_->GetPaintManager().FindControl(name);
    }
    // The name must belong to a tab layout of the skin, since the result of the cast is used at
    // once. In main_tablayout page 0 holds the start and result views and page 1 the running view.
    int tab(const wchar_t* name) {
        return dynamic_cast<ui::CTabLayoutUI*>(control(name))->GetCurSel();
    }
    int progress() {
        return dynamic_cast<ui::CProgressUI*>(control(L"install_progress"))->GetValue();
    }
    // The progress sentence as a reader sees it.
    std::wstring label() { return ui::StripMarkup(control(L"install_label")->GetText()); }
    // What a click on the control does once it is hit: nothing when it is hidden or disabled.
    bool click(const wchar_t* name) {
        ui::CControlUI* target = control(name);
        if (target == nullptr || !target->Activate()) {
            return false;
        }
        // Work the click has queued is done before click() returns, so a test can check its
        // effects on the next line.
        ui::HeadlessDriver::Pump();
        return true;
    }
    // Sends what the worker would send, with lParam 0, and handles it before returning. A box
    // opened by the message is therefore already answered when the next line runs.
    void post(ui::UINT message, ui::WPARAM wParam = 0) {
        ASSERT_TRUE(ui::PostMessage(hwnd_, message, wParam, 0));
        ui::HeadlessDriver::Pump();
    }
    // Starts a run as a user does, so the button must be visible and enabled. Tests that start
    // several runs call startInstall() instead, as the result view does not lead through this
    // button. A failed ASSERT here leaves only this helper; the test body goes on.
    void startRun() {
        ASSERT_TRUE(click(L"install_btn"));
        ASSERT_EQ(tab(L"main_tablayout"), 1);
    }

    // Declared before folders_, which is built on it: members are destroyed in reverse order, so
    // the directory outlasts its user.
    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    ui::HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
    ui::HWND hwnd_ = nullptr;
    // The kinds of the boxes shown, in the order they opened. Nothing clears it between steps, so
    // a test either clears it or expects the total.
    std::vector<int> boxes_;
    // Read at the moment a box opens, so it has to be set before the action that opens one. To the
    // question about cancelling, 1 keeps the window and 2 closes it.
    ui::UINT boxAnswer_ = 1;
};

TEST_F(WindowEventsTest, ConsentCheckboxEnablesInstall) {
    // The consent starts out given; the two clicks below depend on that, the first taking it back
    // and the second giving it again.
    ASSERT_TRUE(dynamic_cast<ui::COptionUI*>(control(L"license_checkbox"))->IsSelected());
    EXPECT_TRUE(control(L"install_btn")->IsEnabled());
    ASSERT_TRUE(click(L"license_checkbox"));
    EXPECT_FALSE(control(L"install_btn")->IsEnabled());
    // Activate() refuses the disabled button, so click() returns false and no run starts: the
    // window stays on page 0.
    EXPECT_FALSE(click(L"install_btn"));
    EXPECT_EQ(tab(L"main_tablayout"), 0);
    ASSERT_TRUE(click(L"license_checkbox"));
    EXPECT_TRUE(control(L"install_btn")->IsEnabled());
}

TEST_F(WindowEventsTest, SettingsPanelExpandsAndCollapses) {
    const int collapsed = InstallUIMainWnd::baseWindowHeight - 200;
    // Brings the window to its collapsed height first, so that the comparison does not depend on
    // the size passed to Create.
    window_->resizeWindowHeight(true, true);
    ASSERT_EQ(window_->GetWindowRect().height(), collapsed);
    const ui::RECT before = window_->GetWindowRect();

    ASSERT_TRUE(click(L"install_setting"));
    EXPECT_TRUE(window_->settingsExpanded);
    EXPECT_EQ(tab(L"set_layout"), 1);
    EXPECT_EQ(window_->GetWindowRect().height(), InstallUIMainWnd::baseWindowHeight);
    // The window grows downwards only: its top left corner stays where it was and its width
    // remains 650.
    EXPECT_EQ(window_->GetWindowRect().left, before.left);
    EXPECT_EQ(window_->GetWindowRect().top, before.top);
    EXPECT_EQ(window_->GetWindowRect().width(), 650);

    ASSERT_TRUE(click(L"install_setting"));
    EXPECT_FALSE(window_->settingsExpanded);
    EXPECT_EQ(window_->GetWindowRect().height(), collapsed);
}

TEST_F(WindowEventsTest, InstallShowsTheRunningViewCentredAtTheStartViewsSize) {
    // The window does not change its size when the run starts, nor when it ends.
    window_->resizeWindowHeight(true, true);
    const ui::SIZE start = window_->GetClientSize();
    // 571 - 200 = 371, the collapsed height. The centring below is worked out from the same
    // number.
    ASSERT_EQ(start.cy, 371);
    startRun();
    EXPECT_EQ(window_->GetClientSize().cx, start.cx);
    EXPECT_EQ(window_->GetClientSize().cy, start.cy);
    const ui::RECT rect = window_->GetWindowRect();
    // The headless screen is 1920 by 1080, which puts the window at left 635 and top 354, the half
    // pixel of 709 / 2 being dropped.
    EXPECT_EQ(rect.left, (1920 - 650) / 2);
    EXPECT_EQ(rect.top, (1080 - 371) / 2);
    EXPECT_EQ(tab(L"page_layout"), 1);
    EXPECT_EQ(progress(), 0);
    // No count has come in yet, so the sentence ends after the stage and its two spaces.
    EXPECT_EQ(label(), L"Downloading…  ");
    EXPECT_TRUE(ui::MessageLoop::Instance().HasWindowTimer(hwnd_, kBannerTimer));
}

TEST_F(WindowEventsTest, ProgressNeverMovesBack) {
    // A language file without the progress line's texts keeps its own sentence.
    window_->progressTexts = {};
    startRun();
    post(kProgress, 45);
    EXPECT_EQ(progress(), 45);
    EXPECT_EQ(control(L"install_label")->GetText(), L"Installing 45%");
    // A lower percent changes neither the bar nor the sentence; 46 then shows that the window
    // still takes higher ones.
    post(kProgress, 30);
    EXPECT_EQ(progress(), 45);
    EXPECT_EQ(control(L"install_label")->GetText(), L"Installing 45%");
    post(kProgress, 46);
    EXPECT_EQ(progress(), 46);
}

// The running view's sentence: what the download is doing, once a second from the engine's
// counts (on the driver's clock), then the stage of the run with its percent.
TEST_F(WindowEventsTest, ProgressLineSaysWhatTheDownloadDoesAndTheStage) {
    startRun();
    constexpr int64_t kMiB = 1024 * 1024;
    // The first count writes its sentence at once. There is no earlier count to measure from, so
    // it carries neither a speed nor a time left.
    window_->onDownloadProgress(0, 128 * kMiB, nullptr);
    ui::HeadlessDriver::Pump();
    EXPECT_EQ(label(), L"Downloading…  0.0 MB of 128.0 MB");
    // Counts within the second change the bar, not the sentence.
    driver_.AdvanceClock(500);
    window_->onDownloadProgress(5 * kMiB, 128 * kMiB, nullptr);
    ui::HeadlessDriver::Pump();
    // The download fills the first 80 percent of the bar: 5 of 128 MiB is 5 / 128 * 80 = 3.1,
    // shown as 3.
    EXPECT_EQ(progress(), 3);
    EXPECT_EQ(label(), L"Downloading…  0.0 MB of 128.0 MB");
    driver_.AdvanceClock(500);
    window_->onDownloadProgress(8 * kMiB, 128 * kMiB, nullptr);
    ui::HeadlessDriver::Pump();
    // A full second has passed since the last sentence: 8 MB in 1 s gives 8.0 MB/s, and the
    // remaining 120 MB at that speed take 15 s.
    EXPECT_EQ(label(), L"Downloading…  8.0 MB of 128.0 MB · 8.0 MB/s · 15 s left");
    // The bar stands (the next percent is not reached), the sentence still follows the download.
    driver_.AdvanceClock(1000);
    window_->onDownloadProgress(9 * kMiB, 128 * kMiB, nullptr);
    ui::HeadlessDriver::Pump();
    // 8 MiB already made exactly 5 percent, and 9 / 128 * 80 = 5.6 still rounds down to 5.
    EXPECT_EQ(progress(), 5);
    // rfind with position 0 tests only how the text begins, which leaves the speed and the time
    // left open.
    EXPECT_EQ(label().rfind(L"Downloading…  9.0 MB of 128.0 MB · ", 0), 0u)
        << platform::Narrow(label());

    // Checking begins where the download's share of the bar ends, at 80, and installing begins at
    // 90.
    post(kCheckStarted);
    EXPECT_EQ(label(), L"Checking the package…  80%");
    post(kInstallerStarted);
    EXPECT_EQ(label(), L"Installing…  90%");

    // A new run starts with a new download.
    post(kNoSpace);
    // Nothing of the earlier run's counts or speed may show in the new sentence.
    ASSERT_EQ(window_->startInstall(), 0);
    EXPECT_EQ(label(), L"Downloading…  ");
    // The failure above armed the automatic retry; it is removed because the new run was started
    // by hand.
    ui::KillTimer(hwnd_, kAutoRetryTimer);
}

// How each message of the install worker ends a run: the page shown, which result view, and
// whether closing still asks. A failure names its label and the log under the failed view.
TEST_F(WindowEventsTest, WorkerMessagesSwitchViews) {
    // Each row is a run brought to 20 percent and then ended by one message. Only kPackageFetched
    // fills the bar; the others, kInstalled included, leave it at 20.
    struct Case {
        ui::UINT message;
        bool failView;
        int progressAfter;
        const wchar_t* label;
    };
    const Case cases[] = {
        {kDownloadFailed, true, 20, L"DL017"},    {kPackageFetched, false, 100, L""},
        {kInstallerTimedOut, true, 20, L"DL016"}, {kInstalled, false, 20, L""},
        {kSignatureInvalid, true, 20, L"DL014"},  {kNoSpace, true, 20, L"DL008"},
    };
    const std::wstring log = platform::Widen(window_->logPath());
    ASSERT_FALSE(log.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Set to something other than the expected 1, so the check below proves that this run
        // wrote it.
        window_->closeBoxKind = 2;
        ASSERT_EQ(window_->startInstall(), 0);
        post(kProgress, 20);
        // Every message gets the same wParam of 12. For kDownloadFailed it is the result code,
        // which is also why a box may open here; the next test looks at those boxes.
        post(c.message, 12);
        ui::CControlUI* details = control(L"text_fail_code");
        EXPECT_EQ(details->IsVisible(), c.failView);
        if (c.failView) {
            // The log lies in the sandbox's temporary folder, outside the home folder.
            EXPECT_EQ(details->GetText(),
                      std::wstring(L"Error ") + c.label + L" · log: \u2066" + log + L"\u2069");
        }
        // The result is shown on the main page of the start view, with page_layout at 1; which of
        // the two result layouts is visible tells success from failure.
        EXPECT_EQ(tab(L"main_tablayout"), 0);
        EXPECT_EQ(tab(L"page_layout"), 1);
        EXPECT_EQ(control(L"layout_install_fail")->IsVisible(), c.failView);
        EXPECT_EQ(control(L"layout_install_ok")->IsVisible(), !c.failView);
        EXPECT_EQ(progress(), c.progressAfter);
        EXPECT_EQ(window_->closeBoxKind, 1);
        EXPECT_FALSE(ui::MessageLoop::Instance().HasWindowTimer(hwnd_, kBannerTimer));
        // Unattended runs try again by themselves a second after a failure.
        EXPECT_EQ(ui::MessageLoop::Instance().HasWindowTimer(hwnd_, kAutoRetryTimer), c.failView);
        // Left running, the timer could start a run of its own in the middle of a later row.
        ui::KillTimer(hwnd_, kAutoRetryTimer);
    }
}

TEST_F(WindowEventsTest, DownloadFailureShowsTheBoxOfItsResult) {
    struct Case {
        ui::WPARAM result;
        int box;
        const wchar_t* failureCount;  // the product's request-failure count afterwards
    };
    // The order of the rows matters, as the stored count carries over from one to the next: it is
    // empty until the first EC_CDN_FAIL, rises to 1 and 2 with the two of them, and the other
    // results leave it at 2.
    const Case cases[] = {
        {EC_NETWORK_NOT_ALIVE, MSG_INTERNET_FAIL, L""},
        {EC_NO_SPEED_TIMEOUT, MSG_INTERNET_TIMEOUT, L""},
        {EC_CDN_FAIL, MSG_INTERNET_TIMEOUT, L"1"},
        {EC_CDN_FAIL, MSG_INTERNET_TIMEOUT, L"2"},
        {14, MSG_URL_FAIL, L"2"},  // no usable package URL
        {EC_OPEN_LOCAL_FILE_FAIL, MSG_URL_FAIL, L"2"},
        {EC_TOO_MANY_REDIRECTS, MSG_URL_FAIL, L"2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        boxes_.clear();
        ASSERT_EQ(window_->startInstall(), 0);
        post(kDownloadFailed, c.result);
        EXPECT_EQ(boxes_, std::vector<int>{c.box});
        // Empty before each read, so a value that was never stored compares equal to L"".
        std::wstring count;
        window_->readUninstallValue(L"RequestTooMuchTimes", count);
        EXPECT_EQ(count, c.failureCount);
        ui::KillTimer(hwnd_, kAutoRetryTimer);
    }
}

// The update-service box's Try again does what the failed view's button does.
TEST_F(WindowEventsTest, UpdateServiceBoxTriesAgain) {
    startRun();
    // The box opens and is answered while kDownloadFailed is being handled, so the new run has
    // already begun when post() returns.
    boxAnswer_ = MessageBoxWnd::kResultTryAgain;
    post(kDownloadFailed, EC_GET_CONTENT_LENGTH_FAIL);
    EXPECT_EQ(boxes_, std::vector<int>{MSG_URL_FAIL});
    EXPECT_EQ(tab(L"main_tablayout"), 1);
    EXPECT_TRUE(window_->retrying);
    // A retry is a new run, which is what lets the bar go back to 0.
    EXPECT_EQ(progress(), 0);

    // The other answers leave the failed view.
    boxAnswer_ = 1;
    post(kDownloadFailed, EC_GET_CONTENT_LENGTH_FAIL);
    EXPECT_EQ(tab(L"main_tablayout"), 0);
    EXPECT_TRUE(control(L"layout_install_fail")->IsVisible());
    ui::KillTimer(hwnd_, kAutoRetryTimer);
}

TEST_F(WindowEventsTest, UnattendedFailureRetriesAfterOneSecond) {
    startRun();
    post(kProgress, 60);
    post(kNoSpace);
    ASSERT_EQ(tab(L"main_tablayout"), 0);
    // The two steps pin the delay to exactly 1000 ms: nothing at 999, the retry one millisecond
    // later.
    driver_.AdvanceClock(999);
    EXPECT_EQ(tab(L"main_tablayout"), 0);
    driver_.AdvanceClock(1);
    EXPECT_EQ(tab(L"main_tablayout"), 1);
    EXPECT_TRUE(window_->retrying);
    EXPECT_EQ(progress(), 0);
}

// While a stage gives no percent of its own, a timer adds one percent per period. At its next tick
// after the stage has ended, the timer removes itself and adds nothing.
TEST_F(WindowEventsTest, CheckAndInstallerTimersCreepTheProgress) {
    startRun();
    post(kCheckStarted);
    EXPECT_EQ(progress(), 80);
    driver_.AdvanceClock(2000);
    EXPECT_EQ(progress(), 81);
    // Marks the check as ended between two ticks; the tick 2000 ms later sees it, so the bar stays
    // at 81.
    window_->installStage = 1;
    driver_.AdvanceClock(2000);
    EXPECT_EQ(progress(), 81);
    EXPECT_FALSE(ui::MessageLoop::Instance().HasWindowTimer(hwnd_, kCheckTimer));

    // No package file: the period is 0, which runs at the shortest timer period.
    post(kInstallerStarted);
    EXPECT_EQ(progress(), 90);
    driver_.AdvanceClock(ui::MessageLoop::kMinimumTimerPeriodMs);
    EXPECT_EQ(progress(), 91);
    // The same rule for the installer's timer, which reads a flag of its own.
    window_->installerFinished = 1;
    driver_.AdvanceClock(ui::MessageLoop::kMinimumTimerPeriodMs);
    EXPECT_EQ(progress(), 91);
    EXPECT_FALSE(ui::MessageLoop::Instance().HasWindowTimer(hwnd_, kInstallerTimer));
}

TEST_F(WindowEventsTest, InstallerTimerPeriodFollowsThePackageSize) {
    // Each division drops its remainder: 104857600 / 71680 = 1462, / 10 = 146, * 4 = 584. The next
    // two lines are the edge of the first step: 716799 gives 9 and then 0, while 716800 gives 10,
    // then 1, then 4.
    EXPECT_EQ(InstallUIMainWnd::installerTimerPeriod(104857600), 584u);
    EXPECT_EQ(InstallUIMainWnd::installerTimerPeriod(716799), 0u);
    EXPECT_EQ(InstallUIMainWnd::installerTimerPeriod(716800), 4u);

    // A 100 MiB package plus a sub-program of 7 MiB: ((107 MiB / 71680) / 10) * 4 = 624 ms.
    std::wstring folder;
    ASSERT_TRUE(window_->getDownloadDir(folder));
    const std::string package = platform::Narrow(folder + window_->getPackageFileName(true));
    std::ofstream(package).close();
    // Only the size counts, so the file is stretched to it without any content being written.
    fs::resize_file(package, 100ull << 20);
    const std::string subProgram = sandbox_.write("sub/kit.exe", "");
    fs::resize_file(subProgram, 7ull << 20);
    // The second entry names a file that does not exist. It adds nothing to the sum, and the files
    // that do exist are still counted.
    window_->subPrograms->append({{SubProgramInfo{}, platform::Widen(subProgram)},
                                  {SubProgramInfo{}, L"/no/such/file.exe"}});
    startRun();
    post(kInstallerStarted);
    ASSERT_EQ(progress(), 90);
    // One millisecond short of the period nothing moves. The tick comes at 624 and again after
    // another 624, so the timer repeats.
    driver_.AdvanceClock(623);
    EXPECT_EQ(progress(), 90);
    driver_.AdvanceClock(1);
    EXPECT_EQ(progress(), 91);
    driver_.AdvanceClock(624);
    EXPECT_EQ(progress(), 92);
}

// During a run the label follows the percent: close02 below 80, close04 from 80 to 90, close03
// from 91. After the run it follows the result and whether the product was started.
TEST_F(WindowEventsTest, CloseLabelFollowsTheView) {
    EXPECT_EQ(window_->closeReason().label, "close01");
    EXPECT_EQ(window_->closeReason().stage, "BeforeDownload");
    startRun();
    struct Case {
        int percent;
        const char* label;
        const char* stage;
    };
    // The percents rise from row to row because the bar ignores a lower one. At 90 the label is
    // still that of the check; installing counts from 91.
    const Case running[] = {{0, "close02", "Downloading"}, {79, "close02", "Downloading"},
                            {80, "close04", "Md5Check"},   {85, "close04", "Md5Check"},
                            {90, "close04", "Md5Check"},   {91, "close03", "Installing"}};
    for (const Case& c : running) {
        post(kProgress, c.percent);
        EXPECT_EQ(window_->closeReason().label, c.label) << c.percent;
        EXPECT_EQ(window_->closeReason().stage, c.stage) << c.percent;
    }
    post(kInstalled);
    EXPECT_EQ(window_->closeReason().label, "close06");
    EXPECT_EQ(window_->closeReason().stage, "Installing");
    window_->productStarted = true;
    EXPECT_EQ(window_->closeReason().label, "close07");
    EXPECT_EQ(window_->closeReason().stage, "Starting");
    // productStarted is still true here: a failed run is reported as close05 all the same.
    post(kNoSpace);
    EXPECT_EQ(window_->closeReason().label, "close05");
    EXPECT_EQ(window_->closeReason().stage, "Installing");
}

TEST_F(WindowEventsTest, AfterARunCloseButtonClosesWithoutAsking) {
    startRun();
    post(kInstalled);
    // Captured only from here on, so the count covers the closing and not the run before it.
    // Exactly one line means the window was closed once.
    bltest::LogCapture log;
    ASSERT_TRUE(click(L"closebtn"));
    ui::HeadlessDriver::Pump();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 1);
}

// On the start view the window's own close button asks first, although a close request from the
// desktop does not (see DesktopCloseOnTheStartViewClosesWithoutAsking).
TEST_F(WindowEventsTest, BeforeTheEndClosingAsksAndOnlyTheCancelAnswerCloses) {
    bltest::LogCapture log;
    boxAnswer_ = 1;
    ASSERT_TRUE(click(L"closebtn"));
    EXPECT_EQ(boxes_, std::vector<int>{MSG_CANCEL_INSTALL});
    EXPECT_TRUE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 0);

    boxAnswer_ = 2;
    ASSERT_TRUE(click(L"closebtn"));
    ui::HeadlessDriver::Pump();
    // boxes_ still holds the first question, so 2 means that exactly one more was asked.
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_FALSE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 1);
}

TEST_F(WindowEventsTest, DesktopCloseDuringTheDownloadAsksAndOnlyCancelCloses) {
    bltest::LogCapture log;
    startRun();
    post(kProgress, 30);
    // SendMessage returns only after the request is handled, so the question is asked and answered
    // inside this call. Pump() then handles what the answer has queued.
    const auto desktopClose = [this] {
        ui::SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
        ui::HeadlessDriver::Pump();
    };
    // "Continue": the run goes on. A second request while the question is open asks nothing
    // more.
    ui::CWindowWnd::SetModalObserver([this](ui::HWND box) {
        boxes_.push_back(static_cast<int>(
            dynamic_cast<MessageBoxWnd*>(ui::CWindowWnd::FromHandle(box))->kind()));
        // Sent before the box is closed, so it reaches the main window while its question is still
        // open. A second box would add another entry to boxes_.
        ui::SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
        ui::CWindowWnd::FromHandle(box)->Close(1);
    });
    desktopClose();
    EXPECT_EQ(boxes_, std::vector<int>{MSG_CANCEL_INSTALL});
    EXPECT_TRUE(ui::IsWindow(hwnd_));
    EXPECT_EQ(tab(L"main_tablayout"), 1);
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 0);

    // "Cancel": the window closes as a run being downloaded closes.
    ui::CWindowWnd::SetModalObserver([this](ui::HWND box) {
        boxes_.push_back(MSG_CANCEL_INSTALL);
        ui::CWindowWnd::FromHandle(box)->Close(2);
    });
    // Read before the close, while the window still exists to be asked.
    EXPECT_EQ(window_->closeReason().label, "close02");
    desktopClose();
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_FALSE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 1);
}

TEST_F(WindowEventsTest, DesktopCloseOnTheStartViewClosesWithoutAsking) {
    bltest::LogCapture log;
    ui::SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    ui::HeadlessDriver::Pump();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 1);
}

TEST_F(WindowEventsTest, RequestToEndTheProgramDuringTheDownloadAsksNobody) {
    // A signal arrives as WM_CLOSE: an operator's request ends the run without a box.
    bltest::LogCapture log;
    startRun();
    // Unlike SC_CLOSE at the same point of a run, WM_CLOSE goes straight to closing.
    post(ui::WM_CLOSE);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(ui::IsWindow(hwnd_));
    EXPECT_EQ(log.countStartingWith("OnClose()..."), 1);
}

TEST_F(WindowEventsTest, ChosenFolderGetsTheProductFamilyFolder) {
    // The family folder is added unless "Kelvo" already occurs anywhere in the path, be it inside
    // a longer name or in a parent folder. A separator at the end is not doubled, whether it is a
    // slash or a backslash.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/", L"/Kelvo"},
        {L"/data", L"/data/Kelvo"},
        {L"/data/", L"/data/Kelvo"},
        {L"C:\\", L"C:\\Kelvo"},
        {L"/opt/MyKelvoTools", L"/opt/MyKelvoTools"},
        {L"/srv/Kelvo/x", L"/srv/Kelvo/x"},
    };
    for (const auto& [chosen, expected] : cases) {
        EXPECT_EQ(InstallUIMainWnd::installPathForChosenFolder(chosen), expected)
            << platform::Narrow(chosen);
    }
}

TEST_F(WindowEventsTest, BrowseShowsTheFolderTheProductLandsInAndTheFreeSpace) {
    window_->spaceFreeFormat = L"Free: %.1fGB";
    window_->spaceNeedFormat = L"Required: %s";
    const std::wstring folder = platform::Widen(sandbox_.path());
    // The box names a folder still to be made: the dialog opens at the part that exists.
    const std::wstring typed = folder + L"/apps/new";
    control(L"install_file_path_edit")->SetText(typed);
    // One answer for each press of the browse button, in this order: cancelled, an existing
    // folder, a missing one, and a missing one named like the product.
    ui::ScriptedFolderDialog dialog(
        {std::nullopt, folder, folder + L"/Kelvo Apps", folder + L"/Kelvo Snapword"});

    // Opens the settings first, since click() does nothing for a control that is hidden.
    ASSERT_TRUE(click(L"install_setting"));
    ASSERT_TRUE(click(L"browser_btn"));  // cancelled: nothing changes
    EXPECT_EQ(control(L"install_file_path_edit")->GetText(), typed);
    EXPECT_EQ(window_->freeSpaceGb, 0);

    // The product goes into a "Kelvo" folder inside the chosen one, in a folder of its own:
    // the box shows that whole path.
    ASSERT_TRUE(click(L"browser_btn"));
    EXPECT_EQ(control(L"install_file_path_edit")->GetText(), folder + L"/Kelvo/Kelvo Snapword");
    EXPECT_GT(window_->freeSpaceGb, 0);
    // The amount depends on the machine running the test, so only the text before it is compared.
    EXPECT_EQ(control(L"space_free")->GetText().rfind(L"Free: ", 0), 0u);
    EXPECT_EQ(control(L"space_need")->GetText(), L"Required: 2.3M");
    std::wstring installDir;
    window_->getInstallDir(installDir);
    EXPECT_EQ(installDir, control(L"install_file_path_edit")->GetText());

    // A folder that does not exist (yet) still goes into the box; the space stays as it was.
    ASSERT_TRUE(click(L"browser_btn"));
    // "Kelvo Apps" already contains the family name, so only the product's own folder is added.
    EXPECT_EQ(control(L"install_file_path_edit")->GetText(),
              folder + L"/Kelvo Apps/Kelvo Snapword");
    // A chosen folder of the product's own name is where it goes.
    ASSERT_TRUE(click(L"browser_btn"));
    EXPECT_EQ(control(L"install_file_path_edit")->GetText(), folder + L"/Kelvo Snapword");

    ASSERT_EQ(dialog.calls().size(), 4u);
    EXPECT_EQ(dialog.calls()[0].owner, hwnd_);
    ASSERT_FALSE(window_->folderDialogTitle.empty());
    EXPECT_EQ(dialog.calls()[0].title, window_->folderDialogTitle);
    EXPECT_EQ(dialog.calls()[0].startFolder, folder);
    // By the fourth press the box names two levels that do not exist, "Kelvo Apps" and "Kelvo
    // Snapword" inside it, so the dialog again opens at their existing parent.
    EXPECT_EQ(dialog.calls()[3].startFolder, folder);
}

TEST_F(WindowEventsTest, LinksOpenPrivacyLicenceAndTheDownloadAdvice) {
    bltest::FakeShellOpen desktop;
    const std::string code = languageCodeOf(window_->languageIndex);
    // The last argument picks the link within the text: 0 is privacy, 1 the licence.
    ASSERT_TRUE(ui::HeadlessDriver::ClickLink(hwnd_, L"license_link", 0));
    ASSERT_TRUE(ui::HeadlessDriver::ClickLink(hwnd_, L"license_link", 1));
    EXPECT_EQ(desktop.openedUrls(),
              (std::vector<std::string>{platform::Narrow(window_->config->getPrivacyLink(code)),
                                        platform::Narrow(window_->config->getLicenseLink(code))}));

    // The advice link belongs to the failed view, so a run has to fail before it can be clicked.
    ASSERT_EQ(window_->startInstall(), 0);
    post(kNoSpace);
    window_->config->downloadUrls = {L"https://dl.mirror.example/kit.exe",
                                     L"https://files.example/kit.exe"};
    struct Case {
        const char* executable;
        int downloaderType;
        const wchar_t* urlInUse;
        bool track;
        const char* opened;
    };
    // With no address in use, type 2 opens the first configured address and types 1 and 3 the
    // second; the row with an address in use opens that one. Tracking adds the file's name and, as
    // rnclid, the part between its last underscore and ".exe". "bl-downloader" has no such part,
    // so its address stays bare even with tracking on.
    const Case cases[] = {
        {"snapword_kelvo_ab12.exe", 3, L"", true,
         "https://files.example/kit.exe?rnclid=ab12&package=snapword_kelvo_ab12.exe"},
        {"snapword_kelvo_ab12.exe", 2, L"", true,
         "https://dl.mirror.example/kit.exe?rnclid=ab12&package=snapword_kelvo_ab12.exe"},
        {"snapword_kelvo_ab12.exe", 1, L"https://in.use.example/p.exe", false,
         "https://in.use.example/p.exe"},
        {"bl-downloader", 1, L"", true, "https://files.example/kit.exe"},
        // Whatever the file is called, it cannot add to or cut the address.
        {"kit_a&b #1.exe", 1, L"", true,
         "https://files.example/kit.exe?rnclid=a%26b%20%231&package=kit_a%26b%20%231.exe"},
    };
    // The executable path is set for the whole process, so it is kept here and put back after the
    // loop.
    const std::string program = platform::ExecutablePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        platform::SetExecutablePathForTesting(sandbox_.file(c.executable));
        window_->config->Downloader_type = c.downloaderType;
        window_->setUrlInUse(c.urlInUse);
        window_->useSpTrack = c.track;
        // The record grows over all rows; comparing with the size before the click shows that this
        // click opened exactly one address.
        const size_t before = desktop.openedUrls().size();
        ASSERT_TRUE(ui::HeadlessDriver::ClickLink(hwnd_, L"text_fail_advice", 0));
        ASSERT_EQ(desktop.openedUrls().size(), before + 1);
        EXPECT_EQ(desktop.openedUrls().back(), c.opened);
    }
    platform::SetExecutablePathForTesting(program);
}

TEST_F(WindowEventsTest, ClickOnTheRunningViewsBannerOpensItsJumpUrl) {
    bltest::FakeShellOpen desktop;
    // Two banners with different addresses, so that the address opened tells which page was
    // clicked. They are set before the run starts, when the carousel is filled.
    for (int number : {1, 2}) {
        BannerInfo banner;
        banner.localPath =
            platform::Widen(sandbox_.write("banner" + std::to_string(number) + ".png", "picture"));
        banner.jumpUrl = L"https://www.kelvo.example/offer-" + std::to_wstring(number);
        banner.sort = number;
        window_->config->setBannerInfo(number, banner);
    }
    ASSERT_EQ(window_->startInstall(), 0);
    // The first period turns the carousel to its second page.
    driver_.AdvanceClock(static_cast<std::uint64_t>(window_->bannerPeriod) + 500);
    ui::CControlUI* area = control(L"hor_banner");
    ASSERT_NE(area, nullptr);
    // The click goes to a point, not to a named control, so it lands on whatever page the carousel
    // is showing there.
    const ui::RECT rc = area->GetPos();
    ASSERT_TRUE(ui::HeadlessDriver::ClickAt(
        hwnd_, ui::POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}));
    EXPECT_EQ(desktop.openedUrls(), std::vector<std::string>{"https://www.kelvo.example/offer-2"});
}

}  // namespace
