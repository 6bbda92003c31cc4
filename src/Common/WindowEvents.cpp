// The main window's reactions: clicks, option changes, links, the messages of the install worker
// and the other threads, the timers, the views of a run and what closing means at each stage.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cwctype>
#include <optional>

#include "platform/Disks.h"
#include "platform/ExecutablePath.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/FolderDialog.h"
#include "settings/LocalSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/FailureWords.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/LanguageFormat.h"
#include "src/Common/UsageEvents.h"
#include "src/Common/WindowMessages.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/controls/CAnimaEx.h"
#include "src/messagebox/MessageBoxWnd.h"
#include "src/tables/ChinaTime.h"
#include "src/tables/LanguageTables.h"

using namespace WindowMessages;

namespace {

CSingleUserLog* Usage() {
    return CSingleUserLog::GetInstance();
}

using UsageEvents::FunnelStep;
using UsageEvents::Send;

// The language names that usage reports carry, by UI language index.
std::string EnglishLanguageName(int index) {
    // The position in this table is the UI language index, and kProductUrlRows below follows the
    // same order. A new language therefore goes at the same place in both; index 10, for example,
    // is ChineseTrad here and product_url_chinesetrad there.
    static const char* const kNames[] = {
        "English",    "Japanese", "Chinese",  "Spanish",     "German",  "French",     "Russian",
        "Portuguese", "Arabic",   "Italiano", "ChineseTrad", "Korean",  "Nederlands", "Indonesian",
        "Turkish",    "Hindi",    "Thai",     "Malay",       "Swedish", "Czech"};
    // A negative index or one past the table is reported as English, so the caller needs no check
    // of its own.
    if (index < 0 || index >= static_cast<int>(std::size(kNames))) {
        return "English";
    }
    return kNames[index];
}

// The hidden rows with the finish page's link, by UI language index.
constexpr const wchar_t* kProductUrlRows[] = {
    L"product_url_english",    L"product_url_japanese",    L"product_url_chinesesimp",
    L"product_url_spanish",    L"product_url_german",      L"product_url_french",
    L"product_url_russian",    L"product_url_portuguese",  L"product_url_arabic",
    L"product_url_italiano",   L"product_url_chinesetrad", L"product_url_korean",
    L"product_url_nederlands", L"product_url_indonesian",  L"product_url_turkish",
    L"product_url_hindi",      L"product_url_thai",        L"product_url_malay",
    L"product_url_swedish",    L"product_url_czech"};

// 0 for a file that does not exist or cannot be read.
uint64_t FileSizeOf(const std::wstring& path) {
    const int64_t size = platform::RegularFileSize(platform::Narrow(path), platform::Links::Follow);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The sizes are compared first because std::equal gets no end for the second string and would read
// past it if b were shorter than a.
bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const std::wstring other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

ui::LRESULT InstallUIMainWnd::HandleMessage(ui::UINT message, ui::WPARAM wParam,
                                            ui::LPARAM lParam) {
    // The timer is acted on here and the message still goes on to the base class, so its own
    // handling of WM_TIMER is kept.
    if (message == ui::WM_TIMER) {
        onTimer(static_cast<ui::UINT>(wParam));
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void InstallUIMainWnd::Notify(ui::TNotifyUI& msg) {
    if (EqualsIgnoringCase(msg.sType, ui::DUI_MSGTYPE_LINK)) {
        onLinkClicked(msg);
    }
    WindowImplBase::Notify(msg);
}

// Buttons are told apart by the names the skin gives them, so renaming a control there disconnects
// it here without a build error.
void InstallUIMainWnd::OnClick(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"closebtn" || name == L"install_closebtn" || name == L"cancel_btn") {
        onCloseClicked();
    } else if (name == L"minbtn" || name == L"install_minbtn") {
        SendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    } else if (name == L"install_btn") {
        onInstallClicked();
    } else if (name == L"finish_btn") {
        Close();
    } else if (name == L"browser_btn") {
        browseInstallPath();
    } else if (name == L"retry_btn") {
        onRetryClicked();
    } else if (name == L"start_app") {
        onStartApp();
    } else if (name == L"install_setting") {
        auto* panel = dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"set_layout"));
        if (panel != nullptr) {
            // settingsExpanded mirrors the window's height: expanded is baseWindowHeight,
            // collapsed is 200 less. Each branch changes the height and the flag together,
            // otherwise the next click would resize the wrong way.
            if (settingsExpanded) {
                resizeWindowHeight(true, true);
                settingsExpanded = false;
            } else {
                panel->SelectItem(1);
                resizeWindowHeight(true, false);
                settingsExpanded = true;
            }
        }
        setBlurBehind();
    }
}

// Also called by the unattended run's timer, so that run sends the same usage events as a click.
// The events go out before startInstall() and so count presses, even those that startInstall()
// then refuses.
void InstallUIMainWnd::onInstallClicked() {
    BL_LOG << " Click install button";
    Send("Download", "2.DownStart", "");
    FunnelStep("Downloading", 0, "CoreFuncStart");
    FunnelStep("Downloading", 1, "DownStart");
    // When users start is reported in the statistics' own time zone, once per process.
    static bool startTimeSent = false;
    if (!startTimeSent) {
        startTimeSent = true;
        // The first ten characters are sent as the date and the two from position 11 as the hour,
        // so both cuts depend on getChinaTimeText() keeping its layout of date, one separator,
        // then time.
        const std::string now = getChinaTimeText();
        Send("Download", "StartTimeDate", now.substr(0, 10));
        Send("Download", "StartTimeHour", now.substr(11, 2));
    }
    Send("Other", "SetLanguage", EnglishLanguageName(languageIndex));
    if (auto* edit = paintManager_.FindControl(L"install_file_path_edit")) {
        // The box starts with the default folder as the product lands in it.
        if (edit->GetText() != PackageNaming::InstallDir(defaultInstallPath, productFolderName)) {
            Send("Other", "SetPath", "");
        }
    }
    startInstall();
}

// Runs for the Retry button, for Try again in the download failure box and for the unattended
// retry timer.
void InstallUIMainWnd::onRetryClicked() {
    BL_LOG << " User click try again button to retry";
    // The label is read before retrying is set below: a retry after the first attempt is sent as
    // "First", later ones as "Retry".
    Send("Download", "8-1.ClickTryAgain", retrying ? "Retry" : "First");
    FunnelStep("Downloading", 0, "CoreFuncStart");
    retrying = true;
    setProgress(0);
    // The sub-program query is repeated when its list is expected but still empty. The Running()
    // test keeps a query still in progress from being started twice.
    if (hasSubPrograms && subPrograms->empty() && !subProgramThread_.Running()) {
        startBackgroundThread(
            subProgramThread_, [this] { GetSubProgramInfoThreadFunc(this); }, "sub-program");
    }
    startInstall();
}

// Returns -1 when no run was begun, because the old worker is still busy or a check refused, and
// the view stays as it was. Returns 0 once the running view is up, even if the worker thread could
// not be created: that failure arrives later as a message.
int InstallUIMainWnd::startInstall() {
    // A worker that has just posted its failure ends at once; a retry pressed right away waits
    // for that instead of being ignored.
    if (workerThread_.Running() && !workerThread_.WaitFor(std::chrono::seconds(2))) {
        BL_LOG << " The install worker is still running";
        return -1;
    }
    // What the previous run left behind is cleared before the checks, so the failed view cannot
    // show an old label for a new failure.
    failureLabel_.clear();
    installRefusal_ = {};
    // The observer is told of a refusal here because no worker starts, and so no worker message
    // would report an end.
    if (!AppIsRunning() || !checkInstallEnvironment()) {
        if (runObserver != nullptr) {
            runObserver->onInstallRefused();
        }
        return -1;
    }
    // Reached after the checks have passed, so a refused start leaves the product's service alone.
    stopProductService();
    // The running view has the collapsed start view's height: the window keeps its size.
    ResizeClient(650, baseWindowHeight - 200);
    CenterWindow();
    if (auto* pages =
            dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"main_tablayout"))) {
        pages->SelectItem(1);
    }
    // Page 1 of page_layout is the result view. It is chosen now, hidden behind the running page,
    // so that endRunView() has just to switch main_tablayout back to 0 to reveal it. The success
    // part is made visible in advance; showFailView() swaps it for the failure part.
    if (auto* pages = dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"page_layout"))) {
        pages->SelectItem(1);
    }
    if (auto* done = paintManager_.FindControl(L"layout_install_ok")) {
        done->SetVisible(true);
    }
    if (auto* failed = paintManager_.FindControl(L"layout_install_fail")) {
        failed->SetVisible(false);
    }
    {
        // The meter is emptied before the worker starts, so figures of an earlier download do not
        // reach the new label. The inner block releases the lock before setProgress() takes a
        // reading.
        std::lock_guard<std::mutex> guard(meterLock_);
        meter_.reset();
    }
    // The stage is set before setProgress() because the label's words are chosen from it.
    progressStage = ProgressWords::Stage::Downloading;
    setProgress(0);
    if (!bannerThread_.Running()) {
        startBackgroundThread(
            bannerThread_, [this] { GetCbsBanner(this); }, "banner");
    }
    // The request is built in the capture, on the calling thread and before the worker exists. The
    // worker gets its own copy and need not read the edit box or the skin's rows from its thread.
    if (!startBackgroundThread(
            workerThread_, [this, request = installRequest()] { InstallThreadFunc(this, request); },
            "install worker")) {
        Send("Other", "FlowError", "DL017");
        // Posting the failure sends it down the same path as a failed download: the message box,
        // the failed view and, in an unattended run, the next retry.
        ui::PostMessage(GetHWND(), kDownloadFailed, EC_CREATE_THREADS_FAIL, 0);
    }
    startBannerAnimation();
    return 0;
}

// Collects what the worker needs from the controls and the window's fields. It reads controls, so
// it belongs on the window's thread. A missing control leaves its part of the request at the
// default.
InstallRequest InstallUIMainWnd::installRequest() {
    InstallRequest request;
    if (auto* edit = paintManager_.FindControl(L"install_file_path_edit")) {
        request.installPathBox = edit->GetText();
    }
    request.productFolderName = productFolderName;
    request.languageIndex = languageIndex;
    request.languageCode = installerLanguageCodes(languageIndex);
    request.trackingValue = InstallFlow::TrackingValue(useSpTrack, platform::ExecutableFileName());
    request.retrying = retrying;
    // A finishLanguageIndex of -1 means none was set, and the window's language is used. An index
    // outside the table leaves finishLink unset.
    const int finishIndex = finishLanguageIndex != -1 ? finishLanguageIndex : languageIndex;
    if (finishIndex >= 0 && finishIndex < static_cast<int>(std::size(kProductUrlRows))) {
        if (ui::CControlUI* row = paintManager_.FindControl(kProductUrlRows[finishIndex])) {
            request.finishLink = row->GetText();
        }
    }
    request.productRows = CConfigure::SnapshotOfFallbackRows(CConfigure::RowsOf(&paintManager_));
    return request;
}

void InstallUIMainWnd::startBannerAnimation() {
    // The animator is made on the first run and used again by later ones. Its callbacks read the
    // window's fields when called, so a changed language or banner count is picked up without
    // rebuilding it. They hold this, so they must not be called after the window is gone.
    if (bannerAnimator == nullptr) {
        CAnimaEx::Owner owner;
        owner.pageCount = [this] { return bannerCount; };
        owner.languageIndex = [this] { return languageIndex; };
        owner.bannerInfo = [this](int number) {
            return config != nullptr ? config->getBannerInfo(number) : BannerInfo{};
        };
        owner.fontFace = [](int language) { return fontFaceFor(language); };
        bannerAnimator = new CAnimaEx(&GetPaintManager(), std::move(owner));
    }
    ui::SetTimer(GetHWND(), kBannerTimer, static_cast<ui::UINT>(bannerPeriod));
}

void InstallUIMainWnd::stopBannerTimer() {
    ui::KillTimer(GetHWND(), kBannerTimer);
}

// The progress bar itself stores the progress; no separate field holds it. The creeping timers,
// kProgress and closeReason() go by this value, and a missing bar reads as 0.
int InstallUIMainWnd::currentProgress() {
    auto* bar = dynamic_cast<ui::CProgressUI*>(paintManager_.FindControl(L"install_progress"));
    return bar == nullptr ? 0 : bar->GetValue();
}

void InstallUIMainWnd::setProgress(int percent) {
    auto* label = paintManager_.FindControl(L"install_label");
    auto* bar = dynamic_cast<ui::CProgressUI*>(paintManager_.FindControl(L"install_progress"));
    // Label and bar change together or not at all, so the text cannot name a percentage the bar
    // does not show.
    if (label == nullptr || bar == nullptr) {
        return;
    }
    const DownloadMeter::Reading reading = downloadReading();
    label->SetText(
        ProgressWords::Label(progressStage, percent, &reading, progressTexts, progressFormat));
    bar->SetValue(percent);
}

void InstallUIMainWnd::refreshProgressLabel() {
    if (auto* label = paintManager_.FindControl(L"install_label")) {
        const DownloadMeter::Reading reading = downloadReading();
        const std::wstring text = ProgressWords::Label(progressStage, currentProgress(), &reading,
                                                       progressTexts, progressFormat);
        // The text is set only when it differs, which spares the control an update when a refresh
        // brings nothing new.
        if (text != label->GetText()) {
            label->SetText(text);
        }
    }
}

// Swaps the success part of the result view for the failure part. It does not leave the running
// page: callers follow it with endRunView(), which brings the result view to the front.
void InstallUIMainWnd::showFailView() {
    if (auto* done = paintManager_.FindControl(L"layout_install_ok")) {
        done->SetVisible(false);
    }
    if (auto* failed = paintManager_.FindControl(L"layout_install_fail")) {
        failed->SetVisible(true);
    }
    if (auto* start = paintManager_.FindControl(L"start_app")) {
        start->SetVisible(true);
    }
    if (auto* shortcut = paintManager_.FindControl(L"text_startshortcut")) {
        shortcut->SetVisible(false);
    }
    // What failed and where the log is, for whoever the user asks for help.
    if (auto* details = paintManager_.FindControl(L"text_fail_code")) {
        const std::wstring text = failureDetails(failureLabel_);
        details->SetText(text);
        details->SetVisible(!text.empty());
    }
    // An unattended run has nobody to press Retry, so a timer does it after a second. onTimer()
    // kills that timer when it fires, so each failure leads to one press.
    if (isAutoRun()) {
        ui::SetTimer(GetHWND(), kAutoRetryTimer, 1000);
    }
}

void InstallUIMainWnd::endRunView() {
    stopBannerTimer();
    if (auto* pages =
            dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"main_tablayout"))) {
        pages->SelectItem(0);
    }
    // Kind 1 stands for "no question": onCloseClicked() then closes at once, and downloadRunning()
    // reports false.
    closeBoxKind = 1;
}

ui::UINT InstallUIMainWnd::installerTimerPeriod(uint64_t totalBytes) {
    // The larger the files, the slower the bar creeps. The divisions drop remainders: 104857600
    // bytes give 1462, then 146, then a period of 584. Anything below 716800 bytes gives 0.
    return static_cast<ui::UINT>(totalBytes / 71680 / 10 * 4);
}

ui::LRESULT InstallUIMainWnd::HandleCustomMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM,
                                                  bool& handled) {
    handled = true;
    // The label is stored before the switch because showFailView() reads it there. A message
    // without a label leaves the stored one in place, so later messages do not wipe the failure.
    if (const std::string label = FailureWords::LabelOf(message, wParam); !label.empty()) {
        failureLabel_ = label;
    }
    switch (message) {
        case kClearAppData:
            clearAppData();
            break;
        case kDownloadFailed: {
            EnumMsgType kind = MSG_URL_FAIL;
            // Codes 9, 10 and 11 choose the box; any other code keeps the update-service box. 11
            // shows the same timeout box as 10 but is also counted as a request failure.
            if (wParam == 9) {
                kind = MSG_INTERNET_FAIL;
            } else if (wParam == 10) {
                kind = MSG_INTERNET_TIMEOUT;
            } else if (wParam == 11) {
                countRequestFailure();
                kind = MSG_INTERNET_TIMEOUT;
            }
            const int answer = ShowMessageBox(kind, true);
            Send("Download", "8.DownFail", retrying ? "Retry" : "First");
            showFailView();
            endRunView();
            // The update-service box offers the failed view's Try again.
            if (kind == MSG_URL_FAIL && answer == MessageBoxWnd::kResultTryAgain &&
                !endRequested_) {
                onRetryClicked();
            }
            break;
        }
        // The package is not run here, so the bar goes straight to 100. The result view shows the
        // success part that startInstall() made visible.
        case kPackageFetched:
            setProgress(100);
            setInstalledLanguage();
            endRunView();
            break;
        case kCheckStarted:
            progressStage = ProgressWords::Stage::Checking;
            // The check owns the range from 80 to 90: the timer moves the bar one percent a tick
            // and stops at 90, where the installer's range begins.
            setProgress(80);
            ui::SetTimer(GetHWND(), kCheckTimer, 2000);
            break;
        case kInstallerStarted: {
            // The check timer is stopped first; left running, it would add its own steps to a bar
            // that now belongs to the installer.
            ui::KillTimer(GetHWND(), kCheckTimer);
            progressStage = ProgressWords::Stage::Installing;
            setProgress(90);
            // The creeping speed follows the size of all that will be installed: the package plus
            // the sub-programs. A file that is missing or unreadable adds 0.
            uint64_t total = 0;
            std::wstring folder;
            if (getDownloadDir(folder)) {
                total += FileSizeOf(folder + getPackageFileName(true));
            }
            for (const std::wstring& path : subPrograms->paths()) {
                total += FileSizeOf(path);
            }
            ui::SetTimer(GetHWND(), kInstallerTimer, installerTimerPeriod(total));
            break;
        }
        case kInstallerTimedOut:
            showFailView();
            // Asked to end: the result is recorded, nobody is asked anything more.
            if (!endRequested_) {
                ShowMessageBox(MSG_INSTALL_TIMEOUT, true);
            }
            endRunView();
            break;
        case kInstalled:
            endRunView();
            if (auto* start = paintManager_.FindControl(L"start_app")) {
                start->SetVisible(true);
            }
            if (auto* shortcut = paintManager_.FindControl(L"text_startshortcut")) {
                shortcut->SetVisible(false);
            }
            break;
        case kSignatureInvalid:
            ShowMessageBox(MSG_MD5_FAIL, true);
            showFailView();
            endRunView();
            break;
        case kNoSpace:
            // In this message 9 stands for a refused path; in kDownloadFailed the same number
            // selects the internet failure box. The codes are read per message.
            if (wParam == 9) {
                ShowMessageBox(MSG_PATH_ERROR, true);  // the drive with room refused the product
            } else {
                showNoSpaceBox();
            }
            showFailView();
            endRunView();
            if (bannerAnimator != nullptr) {
                bannerAnimator->refreshImages();
            }
            break;
        case kProgress: {
            // Values above 100 are cut while still a WPARAM, before the cast to int could change
            // them.
            const int percent = static_cast<int>(std::min<ui::WPARAM>(wParam, 100));
            // A reported percentage does not pull the bar back. If the creeping timer has brought
            // it to 5 and the worker posts 3, the bar stays at 5 and just the text is refreshed.
            if (currentProgress() < percent) {
                setProgress(percent);
            } else {
                refreshProgressLabel();  // the download's facts change while the bar stands
            }
            break;
        }
        case kStartProduct:
            if (!endRequested_) {
                onStartApp();
            }
            break;
        case kBannerReady:
            if (bannerAnimator != nullptr) {
                bannerAnimator->refreshImages();
            }
            break;
        default:
            handled = false;
            break;
    }
    // The observer is told after the window has reacted, so it finds the new view in place. The
    // range test relies on the numbers from kDownloadFailed to kStartProduct being consecutive;
    // kClearAppData and kBannerReady lie outside it.
    if (runObserver != nullptr && message >= kDownloadFailed && message <= kStartProduct) {
        runObserver->onWorkerMessage(message, wParam);
    }
    return 0;
}

void InstallUIMainWnd::onTimer(ui::UINT id) {
    const int progress = currentProgress();
    switch (id) {
        case kBannerTimer:
            if (bannerAnimator != nullptr) {
                bannerAnimator->nextPage();
            }
            if (runObserver != nullptr) {
                runObserver->onBannerPage();
            }
            break;
        case kInfoQueryTimer:
            // Creeps up to 5 and stops: at 4 it still adds one, and the tick after that ends the
            // timer.
            if (progress > 4) {
                ui::KillTimer(GetHWND(), id);
            } else {
                setProgress(progress + 1);
            }
            break;
        case kCheckTimer:
            // Ends when installStage becomes 1 or the bar stands at 90, so the check cannot creep
            // into the installer's range.
            if (installStage == 1 || progress + 1 > 90) {
                ui::KillTimer(GetHWND(), id);
            } else {
                setProgress(progress + 1);
            }
            break;
        case kInstallerTimer:
            // Stops at 99: from 98 it still steps, from 99 it ends. The bar does not claim
            // completion while the installer is running.
            if (installerFinished != 0 || progress + 1 >= 100) {
                ui::KillTimer(GetHWND(), id);
            } else {
                setProgress(progress + 1);
            }
            break;
        case kAutoInstallTimer:
            // Killed before the press, so the timer acts once even if the run opens a box that
            // keeps messages flowing.
            ui::KillTimer(GetHWND(), id);
            onInstallClicked();
            break;
        case kAutoRetryTimer:
            ui::KillTimer(GetHWND(), id);
            onRetryClicked();
            break;
        default:
            break;
    }
}

void InstallUIMainWnd::onOptionChanged(ui::TNotifyUI& msg) {
    auto* option = dynamic_cast<ui::COptionUI*>(msg.pSender);
    if (option == nullptr) {
        return;
    }
    if (option->GetName() == L"license_checkbox") {
        // The install button follows the licence checkbox: it can be pressed just while the box is
        // ticked.
        if (auto* install = paintManager_.FindControl(L"install_btn")) {
            install->SetEnabled(option->IsSelected());
        }
        return;
    }
    if (option->GetGroup() == L"image_play_option") {
        // Dot changes that arrive during a page movement are ignored, so they neither start a
        // second movement nor restart the timer.
        if (bannerAnimator != nullptr && bannerAnimator->isMoving()) {
            return;
        }
        if (option->IsSelected()) {
            auto* dots = dynamic_cast<ui::CContainerUI*>(paintManager_.FindControl(L"hor_option"));
            if (bannerAnimator != nullptr && dots != nullptr) {
                // A dot's place inside hor_option is the page number, so the dots must stand in
                // page order.
                bannerAnimator->showPage(dots->GetItemIndex(option));
            }
        } else {
            // A dot let go: the next automatic page change is a whole period away.
            stopBannerTimer();
            ui::SetTimer(GetHWND(), kBannerTimer, static_cast<ui::UINT>(bannerPeriod));
        }
    }
}

void InstallUIMainWnd::onLinkClicked(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"license_link") {
        const std::string code = languageCodeOf(languageIndex);
        std::wstring link;
        // The text holds two links, told apart by wParam: 0 opens the privacy page, 1 the licence.
        // Any other value leaves the link empty and opens nothing.
        if (msg.wParam == 0) {
            link = config->getPrivacyLink(code);
        } else if (msg.wParam == 1) {
            link = config->getLicenseLink(code);
        }
        if (!link.empty()) {
            platform::ShellOpen::Current().OpenUrl(platform::Narrow(link));
        }
        return;
    }
    if (name != L"text_fail_advice") {
        return;
    }
    Send("Download", "8-2.ClickInstallLink", retrying ? "Retry" : "First");
    std::wstring url = getUrlInUse();
    if (url.empty()) {
        // With no address in use, the first configured one that fits the downloader type is taken.
        // Type 2 needs a CDN address, types 1 and 3 one that is not, and other types match none.
        // The lock is held while the list is walked.
        std::lock_guard<std::mutex> guard(config->lock);
        const bool wantCdn = config->Downloader_type == 2;
        const bool anyType = config->Downloader_type == 1 || config->Downloader_type == 3;
        for (const std::wstring& candidate : config->downloadUrls) {
            if ((wantCdn || anyType) && FuntionImpl::IsCdnUrl(candidate) == wantCdn) {
                url = candidate;
                break;
            }
        }
    }
    if (url.empty()) {
        return;
    }
    std::string address = platform::Narrow(url);
    if (useSpTrack) {
        // The program's file name carries the campaign it was downloaded from.
        const std::string fileName = platform::ExecutableFileName();
        if (fileName.find('_') != std::string::npos) {
            // Both values are percent-encoded because a file name may contain characters such as &
            // or spaces that would break the query.
            address +=
                "?rnclid=" + platform::PercentEncode(CSingleUserLog::CrossEndIdOf(fileName)) +
                "&package=" + platform::PercentEncode(fileName);
        }
    }
    BL_LOG << " Open Advice Url: " << address;
    platform::ShellOpen::Current().OpenUrl(address);
}

// True while closing deserves a question: the running page is in front, the run has not ended and
// the installer phase has not begun. The package check still counts as downloading. From the
// installer phase on, OnClose() decides.
bool InstallUIMainWnd::downloadRunning() {
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"main_tablayout"));
    if (pages == nullptr || pages->GetCurSel() != 1 || closeBoxKind == 1) {
        return false;
    }
    std::lock_guard<std::mutex> guard(installerPhaseLock_);
    return !installerPhase_;
}

ui::LRESULT InstallUIMainWnd::OnSysCommand(ui::UINT, ui::WPARAM wParam, ui::LPARAM, bool& handled) {
    // Just the close command is taken over; minimising and the other system commands stay
    // unhandled here and go their usual way.
    handled = wParam == ui::SC_CLOSE;
    if (handled) {
        onCloseRequested();
    }
    return 0;
}

void InstallUIMainWnd::onCloseRequested() {
    // A box or the folder dialog is open over the window (the question itself, perhaps): it is
    // answered first, as the desktop does with a window that has a modal box.
    if (closeQuestionOpen_ || !IsEnabled()) {
        BL_LOG << " Close requested while a box is open: ignored";
        return;
    }
    if (!downloadRunning()) {
        SendMessage(ui::WM_CLOSE, 0, 0);
        return;
    }
    BL_LOG << " Close requested while downloading: asking";
    // The handle is kept in a local because the object may be gone when the box returns. The
    // lookup by handle has to come before any member is touched, closeQuestionOpen_ included.
    const ui::HWND self = GetHWND();
    closeQuestionOpen_ = true;
    const int answer = ShowMessageBox(MSG_CANCEL_INSTALL, true);
    // A request to end the program may have closed the window while the box was open.
    if (ui::CWindowWnd::FromHandle(self) != this) {
        return;
    }
    closeQuestionOpen_ = false;
    if (answer == 2) {
        Close();
    }
}

void InstallUIMainWnd::onCloseClicked() {
    if (closeBoxKind == 1) {
        ShowWindow(false, false);
        Close();
        return;
    }
    // Outside kind 1, closeBoxKind doubles as the kind of box to show. The answer 2 confirms
    // closing, as in onCloseRequested().
    if (ShowMessageBox(static_cast<EnumMsgType>(closeBoxKind), true) == 2) {
        Close();
    }
}

// Works out from the visible page what the user was leaving, for the usage report. An empty reason
// means the pages were missing or in a state not listed here.
InstallUIMainWnd::CloseReason InstallUIMainWnd::closeReason() {
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"main_tablayout"));
    auto* views = dynamic_cast<ui::CTabLayoutUI*>(paintManager_.FindControl(L"page_layout"));
    const int page = pages == nullptr ? -1 : pages->GetCurSel();
    const int view = views == nullptr ? -1 : views->GetCurSel();
    if (page == 1) {
        const int progress = currentProgress();
        // The limits match the stages' own ranges: 79 is still downloading, 80 to 90 is the check,
        // 91 and above the installer.
        if (progress < 80) {
            return {"close02", "Downloading"};
        }
        if (progress <= 90) {
            return {"close04", "Md5Check"};
        }
        return {"close03", "Installing"};
    }
    if (page != 0) {
        return {};
    }
    if (view == 0) {
        return {"close01", "BeforeDownload"};
    }
    if (view != 1) {
        return {};
    }
    auto* failed = paintManager_.FindControl(L"layout_install_fail");
    auto* done = paintManager_.FindControl(L"layout_install_ok");
    if (failed != nullptr && failed->IsVisible()) {
        return {"close05", "Installing"};
    }
    if (done != nullptr && done->IsVisible()) {
        return productStarted ? CloseReason{"close07", "Starting"}
                              : CloseReason{"close06", "Installing"};
    }
    return {};
}

ui::LRESULT InstallUIMainWnd::OnClose(ui::UINT, ui::WPARAM, ui::LPARAM, bool& handled) {
    {
        // An installer cut half-way leaves a broken product behind and a run that reports
        // failure: whoever asks to close now waits for its result.
        std::lock_guard<std::mutex> guard(installerPhaseLock_);
        // The phase is tested and closeAccepted_ is set under one hold of the lock. A thread that
        // takes the same lock to begin the installer phase therefore cannot slip in between the
        // two.
        if (installerPhase_) {
            // Once the result is posted the window closes right after showing it; before, the
            // request waits for the installer.
            if (!endRequested_.exchange(true) && !installerResultPosted_) {
                BL_LOG << " Close requested while the installer runs: waiting for it, then ending";
                if (runObserver != nullptr) {
                    runObserver->onEndDeferred();
                }
            }
            handled = true;
            return 0;
        }
        closeAccepted_ = true;
    }
    BL_LOG << "OnClose()...";
    // The reason is read from the controls, so this has to happen while the window still exists.
    const CloseReason reason = closeReason();
    Send("CrashRate", "Close", reason.label);
    Usage()->AddUserLog_funnel("Keypoint", reason.stage, 0, "CorePublicModule", "Close", "null",
                               false, false);
    ui::PostQuitMessage(0);
    // The window itself goes as any closed window does.
    handled = false;
    return 0;
}

void InstallUIMainWnd::resizeWindowHeight(bool apply, bool collapse) {
    // Just apply together with collapse takes off the 200; with apply false the window gets its
    // full height whatever collapse says.
    const int height = apply && collapse ? baseWindowHeight - 200 : baseWindowHeight;
    const ui::RECT rect = GetWindowRect();
    MoveWindow(rect.left, rect.top, rect.width(), height);
    // Grown on a small screen, it moves up rather than hang below the screen's edge.
    KeepInWorkArea();
}

void InstallUIMainWnd::setBlurBehind() {
    // Blurring what lies behind the window is a compositor effect of one desktop system; the
    // window backends here draw the skin's own translucent background instead, so there is
    // nothing to switch on.
}

// Returns false when the free space of the folder cannot be read, and the labels then keep their
// old text. A missing label is not a failure: the result is still true.
bool InstallUIMainWnd::updateSpaceLabels(const std::wstring& folder) {
    const auto free = platform::FreeBytesAvailable(platform::Narrow(folder));
    auto* freeLabel = paintManager_.FindControl(L"space_free");
    if (!free || freeLabel == nullptr) {
        return free.has_value();
    }
    // Bytes become units of 1024 to the third power: 53687091200 bytes show as 50. The division is
    // done in double and narrowed to float afterwards.
    freeSpaceGb = static_cast<float>(static_cast<double>(*free) / (1024.0 * 1024.0 * 1024.0));
    freeLabel->SetText(LanguageFormat::WithNumber(spaceFreeFormat, freeSpaceGb));
    if (paintManager_.FindControl(L"ProductSize") != nullptr) {
        if (auto* needLabel = paintManager_.FindControl(L"space_need")) {
            needLabel->SetText(
                LanguageFormat::WithText(spaceNeedFormat, productRow(L"ProductSize")));
        }
    }
    return true;
}

std::wstring InstallUIMainWnd::installPathForChosenFolder(const std::wstring& chosen) {
    // The search is case-sensitive and matches anywhere in the path, so "/data/KelvoOld" is kept
    // as it is. "/data" and "/data/" both become "/data/Kelvo", and an empty path becomes
    // "/Kelvo".
    if (chosen.find(L"Kelvo") != std::wstring::npos) {
        return chosen;
    }
    std::wstring path = chosen;
    if (path.empty() || (path.back() != L'/' && path.back() != L'\\')) {
        path.push_back(L'/');
    }
    return path + L"Kelvo";
}

void InstallUIMainWnd::browseInstallPath() {
    const ui::HWND self = GetHWND();
    ui::CControlUI* edit = paintManager_.FindControl(L"install_file_path_edit");
    // The dialog opens where the box points (or at the nearest folder above it that exists).
    const std::optional<std::wstring> chosen = ui::BrowseForFolder(
        self, folderDialogTitle, edit != nullptr ? edit->GetText() : std::wstring());
    // Cancelling changes nothing. The window is looked up again because it may have closed while
    // the dialog was open, and edit would then point to a control that is gone.
    if (!chosen || ui::CWindowWnd::FromHandle(self) != this) {
        return;
    }
    // Space is read for the folder the user chose, not for the product's folder shown in the box,
    // which need not exist yet.
    updateSpaceLabels(*chosen);
    // The box shows the folder the product goes to: the product's own folder inside the
    // chosen one (inside a "Kelvo" folder, unless the chosen path names one).
    if (edit != nullptr) {
        edit->SetText(
            PackageNaming::InstallDir(installPathForChosenFolder(*chosen), productFolderName));
    }
}
