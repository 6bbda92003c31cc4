/*
 * Turns the command line into options and then carries an installation through by operating the
 * window's own controls with the headless driver. attach has to come before begin, since the
 * posted press works on the window handle stored there. From then on the window reports back
 * through the observer calls, which print stages, take pictures and pick the outcome. Outcomes go
 * through finish, which keeps the exit status and posts the closing of the window; the status is
 * read once the message loop has ended. Work that must wait for a running handler is posted to the
 * loop and checks first that its window still exists.
 */
#include "src/Common/UnattendedRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MarkupText.h"
#include "platform/ui/MessageLoop.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/FailureWords.h"
#include "src/Common/ProgressWords.h"
#include "src/Common/WindowMessages.h"
#include "src/tables/LanguageTables.h"

namespace {

// The modal observer is told of other windows too, so the class name picks out the message boxes.
// A handle without a window object counts as no box.
bool IsMessageBox(ui::HWND hwnd) {
    const ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(hwnd);
    return window != nullptr && window->GetWindowClassName() == L"MESSAGEBOX_UI_Frame";
}

}  // namespace

// Only the first error is kept, but reading goes on to the end, so a later --help still wins:
// "--foo --help" yields help and no error. Rules that involve several options are checked after
// the loop, which leaves their order on the command line free.
UnattendedRun::Parsed UnattendedRun::ParseCommandLine(const std::vector<std::string>& arguments) {
    Parsed parsed;
    bool anyOption = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
        } else if (argument == "--version") {
            parsed.version = true;
        } else if (argument == "--unattended") {
            parsed.unattended = true;
        } else if (argument == "--start") {
            parsed.options.startProduct = true;
            anyOption = true;
        } else if (argument == "--dir" || argument == "--lang" || argument == "--screenshots") {
            // The next argument is taken as the value whatever it looks like: "--unattended --dir
            // --start" sets the folder to "--start", which the check for an absolute folder then
            // refuses. An empty value counts as a missing one.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.error = parsed.error.empty() ? argument + " needs a value" : parsed.error;
                continue;
            }
            // Steps over the value so that the loop does not read it as an argument of its own.
            const std::string& value = arguments[++i];
            if (argument == "--dir") {
                parsed.options.folder = value;
            } else if (argument == "--lang") {
                parsed.options.languageCode = value;
            } else {
                parsed.options.screenshotDir = value;
            }
            anyOption = true;
        } else if (parsed.error.empty()) {
            // rfind with position 0 tests only the beginning: "-x" is reported as an unknown
            // option, "x" as an unknown argument.
            parsed.error =
                (argument.rfind('-', 0) == 0 ? "unknown option: " : "unknown argument: ") +
                argument;
        }
    }
    if (parsed.help || parsed.version) {
        parsed.error.clear();  // asked what the program is: nothing else is done
    } else if (parsed.error.empty() && anyOption && !parsed.unattended) {
        // Comes before the folder check, so "--dir sub" without --unattended gets this message and
        // not the one about an absolute folder.
        parsed.error = "options need --unattended";
    } else if (parsed.error.empty() && !parsed.options.folder.empty() &&
               parsed.options.folder.front() != '/') {
        parsed.error = "--dir needs an absolute folder";
    }
    return parsed;
}

// The statuses 0 to 7 in this text repeat the Status enum by hand, so a change to one needs the
// same change in the other.
std::string UnattendedRun::Usage() {
    return "usage: bl-downloader               open the installer window (needs a display)\n"
           "       bl-downloader debug         the same, and echo the diagnostic log\n"
           "       bl-downloader --unattended [--dir FOLDER] [--lang CODE] [--start]"
           " [--screenshots DIR]\n"
           "       bl-downloader -h | --help | --version\n"
           "\n"
           "  --unattended     install without a person: the licence counts as accepted,\n"
           "                   Install is pressed and message boxes are confirmed\n"
           "  --dir FOLDER     install below FOLDER (absolute; default the usual folder)\n"
           "  --lang CODE      UI and product language, e.g. en, ja, zh-cn, ar\n"
           "  --start          start the product once it is installed\n"
           "  --screenshots D  save a picture of each view passed through into D\n"
           "  -h, --help       this text\n"
           "  --version        the program's version\n"
           "\n"
           "exit status: 0 installed (and started with --start), 1 other failure, bad\n"
           "arguments, no display for the window or an option that cannot be applied,\n"
           "2 download failed, 3 package check failed (nothing run), 4 installer failed to\n"
           "start, failed or timed out, 5 install folder or disk space refused, 6 region\n"
           "refused, 7 another instance is running, 128+N ended at once by a second signal N\n"
           "(a first one waits for a running installer)\n";
}

std::string UnattendedRun::NoDisplayMessage() {
    return "bl-downloader: the installer window needs a display, and none can be opened "
           "(DISPLAY and WAYLAND_DISPLAY)\n"
           "To install without a window: bl-downloader --unattended [--dir FOLDER] "
           "[--lang CODE] [--start] (see --help)\n";
}

UnattendedRun::UnattendedRun(Options options) : options_(std::move(options)) {}

// Flushed on each line because stdout is usually buffered in blocks when it goes to a pipe or a
// file, and a script following the run would otherwise see the stages late.
void UnattendedRun::stage(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    BL_LOG << " Unattended: " << text;
}

// Names carry a running number, such as "01-start.png", so they sort in the order taken. The
// number stays 0 without --screenshots, which onWorkerMessage relies on. A picture that cannot be
// saved is only reported and does not change the exit status.
void UnattendedRun::picture(const std::string& name) {
    if (options_.screenshotDir.empty() || hwnd_ == nullptr || !ui::IsWindow(hwnd_)) {
        return;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", ++pictureNumber_);
    const std::string path = options_.screenshotDir + "/" + prefix + name + ".png";
    if (!ui::HeadlessDriver::SaveScreenshot(hwnd_, path)) {
        std::fprintf(stderr, "bl-downloader: picture not saved: %s\n", path.c_str());
    }
}

bool UnattendedRun::screenshotFolderReady() {
    if (options_.screenshotDir.empty()) {
        return true;
    }
    // Made now and tried with a file of its own, so a folder that cannot take the pictures
    // refuses the run before anything is installed.
    std::error_code error;
    // This form reports through the error code and does not throw for file system errors. The code
    // is not read, because the trial file below fails as well when the folder could not be made.
    std::filesystem::create_directories(options_.screenshotDir, error);
    if (!platform::CanCreateFileIn(options_.screenshotDir)) {
        std::fprintf(stderr, "bl-downloader: --screenshots: cannot write into %s\n",
                     options_.screenshotDir.c_str());
        finish(kOtherFailure, "refused: the pictures cannot be saved");
        return false;
    }
    return true;
}

// Finds the code among the items of the window's language box, so only what the product offers can
// be chosen. The comparison is exact: "EN" does not match "en".
bool UnattendedRun::chooseLanguage() {
    if (options_.languageCode.empty()) {
        return true;
    }
    ui::CPaintManagerUI* manager = ui::HeadlessDriver::ManagerOf(hwnd_);
    auto* languages = dynamic_cast<ui::CComboUI*>(manager->FindControl(L"language_combox"));
    std::string offered;
    int found = -1;
    // Without a language box the loop is skipped, found stays -1 and the message says that "none"
    // is offered.
    for (int i = 0; languages != nullptr && i < languages->GetCount(); ++i) {
        const std::string code = platform::Narrow(languages->GetItemAt(i)->GetUserData());
        offered += (offered.empty() ? "" : ", ") + code;
        if (code == options_.languageCode) {
            found = i;
        }
    }
    if (found < 0) {
        std::fprintf(stderr,
                     "bl-downloader: the product offers no language \"%s\"; it offers: %s\n",
                     options_.languageCode.c_str(), offered.empty() ? "none" : offered.c_str());
        finish(kOtherFailure, "refused: language not offered");
        return false;
    }
    // As a person does it: open the settings panel, where the language box is, and choose.
    if (!window_->settingsExpanded) {
        ui::HeadlessDriver::Click(hwnd_, L"install_setting");
    }
    const bool chosen = ui::HeadlessDriver::SelectComboItem(hwnd_, L"language_combox", found);
    // The driver's answer is not enough: the window's own language index must match too, or the
    // run would go on in a language that was not asked for.
    if (!chosen || window_->languageIndex != languageIndexOfCode(options_.languageCode)) {
        std::fprintf(stderr, "bl-downloader: the language \"%s\" could not be chosen\n",
                     options_.languageCode.c_str());
        finish(kOtherFailure, "refused: the language could not be chosen");
        return false;
    }
    stage("language: " + options_.languageCode);
    return true;
}

// A call that comes before a downloaded picture is there leaves bannerPictured_ false, so a later
// page can still be pictured; after that, no more banner pictures are taken.
void UnattendedRun::onBannerPage() {
    // After the banner content arrived the carousel shows downloaded pictures from its next page.
    if (bannerPictured_ || window_ == nullptr || window_->config == nullptr ||
        window_->config->getBannerInfo(1).localPath.empty()) {
        return;
    }
    bannerPictured_ = true;
    picture("banner");
}

void UnattendedRun::attach(InstallUIMainWnd* window) {
    window_ = window;
    hwnd_ = window->GetHWND();
    // Kept here: the run may end after the window has gone.
    logPath_ = window->logPath();
    // The window and the modal observer both keep a pointer to this object, so it has to outlive
    // the window's run.
    window->runObserver = this;
    // Boxes ask a person; here each is answered as soon as it opens.
    ui::CWindowWnd::SetModalObserver([this](ui::HWND box) { answerBox(box); });
}

void UnattendedRun::begin() {
    ui::MessageLoop::Instance().PostTask([this] { press(); });
}

// Everything that can refuse an option runs first, while nothing has been installed. The "start"
// picture is taken after all choices are made, so it shows the window as Install is about to find
// it.
void UnattendedRun::press() {
    if (!ui::IsWindow(hwnd_)) {
        return;
    }
    if (!screenshotFolderReady() || !chooseLanguage()) {
        return;
    }
    ui::CPaintManagerUI* manager = ui::HeadlessDriver::ManagerOf(hwnd_);
    if (!options_.folder.empty()) {
        if (ui::CControlUI* box = manager->FindControl(L"install_file_path_edit")) {
            box->SetText(platform::Widen(options_.folder));
        }
    }
    auto* licence = dynamic_cast<ui::COptionUI*>(manager->FindControl(L"license_checkbox"));
    // Clicked only when it is not yet selected, since a click on a selected box could clear it
    // again.
    if (licence != nullptr && !licence->IsSelected()) {
        ui::HeadlessDriver::Click(hwnd_, L"license_checkbox");
    }
    std::wstring folder;
    // Read back from the window, so the printed line names the folder the window will use and not
    // just the text of the option.
    window_->getInstallDir(folder);
    stage("install folder: " + platform::Narrow(folder));
    picture("start");
    // Printed before the click because the click can run the window's handler at once, and a
    // refusal has to appear after this line.
    stage("stage: installing");
    if (!ui::HeadlessDriver::Click(hwnd_, L"install_btn")) {
        finish(kOtherFailure, "refused: the Install button cannot be pressed");
    }
}

// Called while the box is opening. It records the question and posts the answer; a box whose text
// cannot be found is answered all the same, as an open box would hold up the run.
void UnattendedRun::answerBox(ui::HWND box) {
    if (!IsMessageBox(box)) {
        return;  // the product's start window runs by itself
    }
    // Once the start has been requested, a message box is taken to mean that it failed;
    // finishStart reads this flag later.
    if (startPressed_) {
        startFailed_ = true;
    }
    // What was asked, on one line, for the record of the run.
    std::wstring text;
    if (ui::CPaintManagerUI* manager = ui::HeadlessDriver::ManagerOf(box)) {
        if (ui::CControlUI* describe = manager->FindControl(L"msg_describe")) {
            text = ui::StripMarkup(describe->GetText());
        }
    }
    // Each line break character becomes a space, so "a\r\nb" turns into "a" and "b" with two
    // spaces between them, and the output keeps one line per event.
    std::replace_if(
        text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
    stage("box answered: " + platform::Narrow(text));
    // Pressed once the box's own loop runs, as a person's click would be.
    ui::MessageLoop::Instance().PostTask([box] {
        // The box may have been closed between posting and running this task.
        if (ui::IsWindow(box)) {
            ui::HeadlessDriver::Click(box, L"btn_yes");
        }
    });
}

// Posted and not done directly, since finish is often called from inside one of the window's own
// handlers, which must return first. The task holds a copy of the handle and does not need this
// object.
void UnattendedRun::closeWindow() {
    ui::MessageLoop::Instance().PostTask([hwnd = hwnd_] {
        if (ui::IsWindow(hwnd)) {
            ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
        }
    });
}

// The last call decides the status. A loop that ends without any call leaves the initial
// kOtherFailure, unless the installed message has already set success. Before attach the log path
// is empty and no log line is printed.
void UnattendedRun::finish(int status, const std::string& text) {
    status_ = status;
    stage(text);
    // Whoever looks into a failure starts with the run's diagnostic log.
    if (status != kInstalled && !logPath_.empty()) {
        stage("log: " + FailureWords::ShortPath(logPath_, ""));
    }
    closeWindow();
}

// A box shown during the start outweighs a caller that reports success. A product that was
// installed but did not start ends with status 1.
void UnattendedRun::finishStart(bool started) {
    started = started && !startFailed_;
    finish(started ? kInstalled : kOtherFailure,
           started ? "started the product" : "failed: the product could not be started");
}

void UnattendedRun::onEndDeferred() {
    stage("end requested: the installer is not cut; the run ends once it has finished");
}

// Turns the window's stored refusal into one line. All of these refusals, the running product
// included, end with the same status 5; only the words differ.
void UnattendedRun::onInstallRefused() {
    const InstallUIMainWnd::InstallRefusal& refusal = window_->installRefusal();
    std::string words;
    switch (refusal.box) {
        case MSG_PATH_ERROR:
            words = "the install folder " +
                    FailureWords::ShortPath(platform::Narrow(refusal.folder), "") + ": " +
                    FailureWords::FolderRefusal(refusal.reason);
            break;
        case MSG_NO_ENOUGH_SPACE:
            words = "not enough disk space";
            break;
        case MSG_APP_RUNNING:
            words = "the product is running; close it first";
            break;
        default:
            words = "the running programs could not be listed";
            break;
    }
    if (!refusal.label.empty()) {
        words += " (" + refusal.label + ")";
    }
    finish(kFolderOrSpaceRefused, "refused: " + words);
}

// Prints from two sources: completed downloads, which must not be missed, and the current reading,
// which is thinned out.
void UnattendedRun::progressLine(int percent) {
    const auto line = [this](int at, const DownloadMeter::Reading& reading) {
        lastPercent_ = std::max(lastPercent_, at);
        // Remembered so that the same reading is not printed twice, while the maximum keeps the
        // five percent test from stepping back when a completed download reports a lower value.
        printedReading_ = reading.number;
        std::string text = "progress " + std::to_string(at) + "%";
        const std::wstring details = ProgressWords::Details(reading, ProgressWords::English());
        if (!details.empty()) {
            text +=
                (reading.complete ? ": downloaded " : ": downloading ") + platform::Narrow(details);
        }
        stage(text);
    };
    // The last bytes of each download are reported once, with the bar at its end, even when
    // the next download has begun by now.
    for (const InstallUIMainWnd::CompletedDownload& done : window_->completedDownloads()) {
        // Download numbers only move this mark upwards, so each completed download is printed once
        // even though the whole list is walked on every progress message.
        if (done.reading.download > downloadDone_) {
            downloadDone_ = done.reading.download;
            line(done.percent, done.reading);
        }
    }
    // A line per five percent keeps a log of the run short, and one per reading of the meter
    // (at most one a second, the first once a speed is known) keeps its figures fresh.
    const DownloadMeter::Reading reading = window_->downloadReading();
    // Whole division forms the five percent steps: after 12, a 14 stays in step 2 and prints
    // nothing, while 15 opens step 3. The initial -1 divides to 0, so 0 to 4 percent print nothing
    // either. Complete readings are left to the loop above.
    if (percent / 5 > lastPercent_ / 5 && reading.number != printedReading_ &&
        reading.bytesPerSecond > 0 && !reading.complete) {
        line(percent, reading);
    }
}

void UnattendedRun::onWorkerMessage(ui::UINT message, ui::WPARAM wParam) {
    // The window's messages, not the run's statuses of the same names.
    namespace message_ids = WindowMessages;
    switch (message) {
        case message_ids::kProgress: {
            progressLine(static_cast<int>(wParam));
            // A count of 1 means that only the "start" picture exists, so this one is taken once,
            // and a banner picture taken earlier stands in for it. lastPercent_ is the last
            // printed value, so the picture follows the first printed line at 40 or more.
            if (lastPercent_ >= 40 && pictureNumber_ == 1) {
                picture("downloading");
            }
            break;
        }
        case message_ids::kCheckStarted:
            stage("stage: checking the package");
            break;
        case message_ids::kInstallerStarted:
            stage("stage: installer running");
            picture("installing");
            break;
        case message_ids::kDownloadFailed:
        case message_ids::kSignatureInvalid:
        case message_ids::kInstallerTimedOut:
        case message_ids::kNoSpace: {
            // Taken before finish, which posts the closing of the window.
            picture("failed");
            // The last arm stands for kNoSpace without naming it, so a message added to the case
            // labels above needs an arm of its own here.
            const int status = message == message_ids::kDownloadFailed      ? kDownloadFailed
                               : message == message_ids::kSignatureInvalid  ? kPackageRefused
                               : message == message_ids::kInstallerTimedOut ? kInstallerFailed
                                                                            : kFolderOrSpaceRefused;
            const std::string host = FailureWords::HostOf(platform::Narrow(window_->getUrlInUse()));
            finish(status, "failed: " + FailureWords::RunFailure(message, wParam, host));
            break;
        }
        case message_ids::kPackageFetched:
            stage("progress 100%");
            // Nothing was installed, so --start is not acted on, and the run still counts as a
            // success.
            finish(kInstalled, "downloaded: the package is not an installer and was kept");
            break;
        case message_ids::kInstalled: {
            stage("progress 100%");
            std::wstring folder;
            window_->getInstallDir(folder);
            stage("installed into " + platform::Narrow(folder));
            picture("finished");
            // Set before the start is dealt with, so a window that closes in between leaves
            // success as the status.
            status_ = kInstalled;
            // Tested first: a request to end outweighs both the product file's start and --start.
            if (window_->endRequested()) {
                finish(kInstalled, "done; the product is not started, as the run was asked to end");
                break;
            }
            // Comes before --start, so the product is not started a second time when both ask for
            // it. The run stays open until kStartProduct brings the result.
            if (window_->config->NeedStart_flag == 1) {
                // The product file starts the product at once (message kStartProduct next).
                startPressed_ = true;
                stage("stage: starting the product, as the product file asks");
                break;
            }
            if (!options_.startProduct) {
                finish(kInstalled, "done");
                break;
            }
            ui::MessageLoop::Instance().PostTask([this] {
                if (!ui::IsWindow(hwnd_) || window_->productStarted) {
                    return;  // the product was started as the product file asks
                }
                // Must be set before the click: a failed start opens its box during the click, and
                // answerBox needs the flag to count it as a failure.
                startPressed_ = true;
                stage("stage: starting the product");
                // The test after this asks for the handle first and reads window_ only while the
                // window exists, because the pointer may no longer be valid once the click has
                // closed it.
                ui::HeadlessDriver::Click(hwnd_, L"start_app");
                // Starting the product closes the window (its object may be gone now); a start
                // that failed showed its box first.
                finishStart(!ui::IsWindow(hwnd_) || window_->productStarted);
            });
            break;
        }
        case message_ids::kStartProduct:
            // Without a start that this run is waiting for, for example after a request to end,
            // the message changes nothing.
            if (startPressed_) {
                finishStart(window_->productStarted);
            }
            break;
        default:
            break;
    }
}
