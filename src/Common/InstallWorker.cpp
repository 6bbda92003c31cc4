// The install worker, on a thread of its own: download information, package URL, download with
// retries, package check, the installer run and its wait, the installed language and the finish
// page. It reports through its events (InstallEvents) and reads no control: what it needs from
// the window comes with its request, taken when Install was pressed. Also the download-info
// prefetch that the window starts at its opening.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/CalendarTime.h"
#include "platform/DetachedProcess.h"
#include "platform/DiskSpace.h"
#include "platform/ExecutablePath.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/MessageLoop.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/CConfigure/DownloadInfoQuery.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/InstallerWait.h"
#include "src/Common/UsageEvents.h"
#include "src/ContentReplies.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/SignatureCheck.h"
#include "src/engine/CLibcurlTool.h"

using UsageEvents::FunnelEx;
using UsageEvents::FunnelStep;
using UsageEvents::RunLabel;
using UsageEvents::Send;

namespace {

// Read by startBackgroundThread. While it is false no thread is started, yet the caller is told
// that the start succeeded, so a test can drive the window without background work. It is atomic
// because it may be set on one thread while another reads it.
std::atomic<bool> backgroundThreadsRun{true};

// Failure labels of an installer run that ends like its time-out: it could not be started, its
// command line would not fit, it reported a failure.
constexpr char kInstallerNotStarted[] = "DL024";
constexpr char kCommandLineTooLong[] = "DL025";
constexpr char kInstallerFailed[] = "DL026";

// One first try and three more: downloadPackage calls the downloader at most four times for one
// package.
constexpr int kDownloadAttempts = 4;
// Longest part of a service's reply, in bytes, that goes to the log, so a long error page cannot
// fill it.
constexpr size_t kLoggedReplyLimit = 512;

// The main installer the worker waits for, for the last words of a program ended at once.
std::atomic<int> runningInstallerPid{0};

// Nothing to remove is no failure here.
void DeleteIfExists(const std::string& path) {
    platform::RemoveFile(path);
}

// The unsigned subtraction stays right when the tick counter wraps once in between: a start at
// 0xFFFFFFF0 and an end at 0x10 give 0x20, so 32 ms. Spans of 2^32 ms (about 49 days) or more
// cannot be told from shorter ones.
uint32_t MillisecondsSince(uint32_t tick) {
    return platform::GetTickCount() - tick;
}

// Whole seconds, cut and not rounded: 1999 ms gives "1", and anything under a second gives "0".
std::string SecondsSince(uint32_t tick) {
    return std::to_string(MillisecondsSince(tick) / 1000);
}

// A local time that cannot be determined becomes an all-zero calendar time. The caller uses it for
// a log file's name, so that failure does not stop an installation.
std::tm LocalTimeNow() {
    return platform::LocalCalendarTime(std::time(nullptr)).value_or(std::tm{});
}

}  // namespace

void InstallUIMainWnd::SetBackgroundThreadsForTesting(bool run) {
    backgroundThreadsRun = run;
}

// The value is 0 except while runInstaller waits for the installer it has started.
int InstallUIMainWnd::RunningInstallerPid() {
    return runningInstallerPid;
}

// Decides between a close request and the installer start. Both flags sit under
// installerPhaseLock_, so a close accepted earlier makes this return false, and the caller must
// then neither start the installer nor end a phase. On true the caller owes one endInstallerPhase,
// and the mark of an earlier result is cleared.
bool InstallUIMainWnd::beginInstallerPhase() {
    std::lock_guard<std::mutex> guard(installerPhaseLock_);
    if (closeAccepted_) {
        return false;
    }
    installerPhase_ = true;
    installerResultPosted_ = false;
    return true;
}

// No value means success; otherwise the number tells the window which failure it was. The flag is
// set first and the lock released before the event goes out, so a handler that takes the same lock
// cannot deadlock here. A command line refused in runInstaller comes through here before any phase
// has begun; the flag it leaves set is cleared by the next beginInstallerPhase.
void InstallUIMainWnd::reportInstallerResult(std::optional<int> failureCode) {
    {
        std::lock_guard<std::mutex> guard(installerPhaseLock_);
        installerResultPosted_ = true;
    }
    if (failureCode) {
        runEvents_->failed(InstallEvents::Failure::Installer, *failureCode);
    } else {
        runEvents_->installed();
    }
}

// Runs from the PhaseEnd guard in runInstaller, so on each way out after the phase has begun. The
// phase is closed under the lock, but the request to end is carried out after the lock is
// released.
void InstallUIMainWnd::endInstallerPhase() {
    {
        std::lock_guard<std::mutex> guard(installerPhaseLock_);
        installerPhase_ = false;
    }
    if (endRequested_) {
        // After the run's last message, so the window shows and records the result first.
        BL_LOG << " The installer's result is recorded: ending as requested";
        runEvents_->endProgram();
    }
}

// False means that the thread could not be started and the job will not run. With threads switched
// off for a test the answer is true although the job is dropped, so true does not prove that the
// job runs.
bool InstallUIMainWnd::startBackgroundThread(platform::BackgroundThread& thread,
                                             std::function<void()> job, const char* name) {
    if (!backgroundThreadsRun) {
        return true;
    }
    if (!thread.Start(std::move(job))) {
        BL_LOG << " [Error]: " << name << " thread not started";
        return false;
    }
    return true;
}

// Tells whether the task ran. On the UI thread it runs at once, with no check of the window. From
// another thread it is handed over, and false means that the window was gone by then, so results
// that the task was to fill in must not be used.
bool InstallUIMainWnd::onUiThread(const std::function<void()>& task) {
    ui::MessageLoop& loop = ui::MessageLoop::Instance();
    if (loop.IsUiThread()) {
        task();
        return true;
    }
    bool open = false;
    const ui::HWND hwnd = windowHandle_;
    // The lambda borrows the task, the handle and the flag from this stack frame, so this depends
    // on RunOnUiThread not returning before the lambda has finished.
    loop.RunOnUiThread([&] {
        // The lookup is made on the UI thread by the handle taken beforehand, and the window
        // pointer is merely compared. The task, which may use the window's members, runs only
        // after the window is known to be still there.
        if (ui::CWindowWnd::FromHandle(hwnd) != this) {
            return;  // the window has closed meanwhile
        }
        task();
        open = true;
    });
    return open;
}

// A snapshot: a thread can end right after it was seen running. The list is written out by hand,
// so a further background thread must be added here or it goes unnoticed.
bool InstallUIMainWnd::backgroundWorkRunning() const {
    for (const platform::BackgroundThread* thread :
         {&infoThread_, &subProgramThread_, &privacyThread_, &bannerThread_, &workerThread_}) {
        if (thread->Running()) {
            return true;
        }
    }
    return false;
}

bool InstallUIMainWnd::waitForWorker(std::chrono::milliseconds limit) const {
    return workerThread_.WaitFor(limit);
}

// Entry point of the prefetch. It passes on the same configuration and workerStarted that
// runInstallWorker later gives to CompleteDownloadInfo, which is how the two come together on one
// set of download information.
void InstallUIMainWnd::AsyncGetCbsInfoThreadFunc(InstallUIMainWnd* window) {
    PrefetchDownloadInfo(*window->config, window->workerStarted);
}

// The request is moved into the window object before the run starts, and the worker's steps read
// it there. They may also change it: the space check can put another folder into it. The window
// must outlive this thread.
unsigned InstallUIMainWnd::InstallThreadFunc(InstallUIMainWnd* window, InstallRequest request) {
    window->runRequest_ = std::move(request);
    return window->runInstallWorker();
}

// With mode 1 the first address that is not a CDN one is returned, in the order given: from a CDN
// address, then A, then B, it returns A. Any other mode, an empty list or a list of CDN addresses
// alone gives an empty string, which runInstallWorker turns into a failed download.
std::wstring InstallUIMainWnd::checkRemotePath(std::vector<std::wstring> urls, int mode) {
    BL_LOG << " isForbidCDN: " << (isForbidCdn() ? 1 : 0);
    if (mode == 1) {
        for (const std::wstring& url : urls) {
            if (!FuntionImpl::IsCdnUrl(url)) {
                BL_LOG << " UrlUsed: " << platform::Narrow(url);
                return url;
            }
        }
    }
    BL_LOG << " checkRemotePath fail: " << -1;
    return {};
}

// Turns the bytes of one download into the percentage of the whole run. With sub-programs each
// download covers just its own span, picked by downloadIndex, so that index must be right before a
// download starts.
void InstallUIMainWnd::onDownloadProgress(int64_t downloaded, int64_t total, void*) {
    const size_t subProgramCount = subPrograms->size();
    const InstallFlow::ProgressSpan span =
        InstallFlow::ProgressSpanFor(hasSubPrograms, downloadIndex, subProgramCount);
    // The size is taken once, from the first known total of the main package, which has index 0
    // when there are sub-programs. Their totals must not replace it, as the speed report and the
    // disk-full box use it later. A total of 52428800 bytes is reported as "50.00MB".
    if (packageSize == 0 && total > 0 && (!hasSubPrograms || downloadIndex == 0)) {
        packageSize = static_cast<uint64_t>(total);
        char megabytes[64];
        std::snprintf(megabytes, sizeof megabytes, "%.2fMB",
                      static_cast<double>(total) / 1048576.0);
        Send("Other", "PackageSize", megabytes);
    }
    const int percent = InstallFlow::ProgressPercent(downloaded, total, span);
    {
        // The meter and the list of finished downloads are also read through downloadReading and
        // completedDownloads, so they change under meterLock_. The progress event is sent after
        // the lock is released, so its handler may ask for a reading.
        std::lock_guard<std::mutex> guard(meterLock_);
        if (meter_.sample(downloaded, total, platform::GetTickCount()) &&
            meter_.reading().complete) {
            // A package and a toolkit's sub-programs: a handful per run.
            constexpr size_t kKept = 16;
            // The oldest entry makes room, so the list keeps the latest sixteen and cannot grow
            // without bound.
            if (completedDownloads_.size() == kKept) {
                completedDownloads_.erase(completedDownloads_.begin());
            }
            completedDownloads_.push_back({percent, meter_.reading()});
        }
    }
    runEvents_->progress(percent);
}

// Returns a copy made under the lock, so the caller's reading stays as it is while the download
// goes on.
DownloadMeter::Reading InstallUIMainWnd::downloadReading() {
    std::lock_guard<std::mutex> guard(meterLock_);
    return meter_.reading();
}

std::vector<InstallUIMainWnd::CompletedDownload> InstallUIMainWnd::completedDownloads() {
    std::lock_guard<std::mutex> guard(meterLock_);
    return completedDownloads_;
}

// Compares the fingerprint beside the package, a file of the same name plus ".db", with the
// current version and MD5 values. Without that file the package is left alone. On a mismatch the
// package and its ".xml" companion are removed, so nothing of the old version is left for the next
// download to build on.
void InstallUIMainWnd::removeStalePackage(const std::wstring& package) {
    const std::string path = platform::Narrow(package);
    const std::string fingerprint = path + ".db";
    std::ifstream file(fingerprint);
    if (!file) {
        return;
    }
    std::string line;
    std::getline(file, line);
    file.close();
    // At most 259 characters of the line count. The cut comes before the carriage return is
    // removed, so a return beyond that length is dropped by the cut itself.
    line = line.substr(0, 259);
    // getline removes just the line feed. A file written with Windows line ends keeps a carriage
    // return here, which would make a matching fingerprint look different.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (InstallFlow::FingerprintIsStale(line, config->Software_version, config->Md5,
                                        config->Md5_extra)) {
        BL_LOG << " Package does not match its fingerprint, downloading it again";
        DeleteIfExists(path);
        DeleteIfExists(path + ".xml");
    }
    // Removed whether it matched or not: one fingerprint is judged once.
    DeleteIfExists(fingerprint);
}

// The outcome is logged and not returned, so a report that cannot be sent does not change the run.
// The address in use goes into the body, so setUrlInUse must have been called for the current
// address first. redirectCase changes the log text alone.
void InstallUIMainWnd::sendExceptionReport(const std::string& code, bool redirectCase) {
    const std::string base = isTestEnv() ? ServiceSettings::Get(service_keys::kUpdateServiceTest)
                                         : ServiceSettings::Get(service_keys::kExceptionService);
    const std::string body = InstallFlow::ExceptionReportBody(
        config->Downloader_id, code, config->getRequestUrl(), platform::Narrow(getUrlInUse()));
    CLibcurlTool tool;
    std::string response;
    const int result = tool.HttpPost(base + "/api/exception/send", body, response, nullptr);
    BL_LOG << (redirectCase ? " Send error report1, response is "
                            : " Send error report, response is ")
           << response.substr(0, kLoggedReplyLimit) << ", return " << result;
}

// Returns the last attempt's result and leaves the window's failure event to the caller; here each
// failed attempt sends its own usage label. firstTry becomes true only for a success at the first
// attempt. A full disk ends the loop early, any other failure uses up the attempts.
int InstallUIMainWnd::downloadPackage(const std::wstring& url, const std::wstring& package,
                                      bool& firstTry) {
    // One downloader serves all attempts, so the mirrors are set once, before the first.
    CDownLoadImpl downloader(this);
    {
        // The other usable address of the same package serves at the same time.
        std::lock_guard<std::mutex> guard(config->lock);
        std::vector<std::wstring> mirrors;
        for (const std::wstring& candidate : config->downloadUrls) {
            // The address already chosen must not appear a second time as its own mirror, and CDN
            // addresses are left out as in checkRemotePath. With one usable address the list stays
            // empty.
            if (candidate != url && !FuntionImpl::IsCdnUrl(candidate)) {
                mirrors.push_back(candidate);
            }
        }
        downloader.setMirrors(std::move(mirrors));
    }
    int result = 0;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        FunnelEx("Download", "SliceDownloadStart", "", "");
        std::string cdnReport;
        result = downloader.SuperDownloadFile(url, package, cdnReport, true, true);
        if (!cdnReport.empty()) {
            Send("Other", "CDNInfor", cdnReport);
        }
        switch (result) {
            case EC_SUCCESS:
                break;
            case EC_NETWORK_NOT_ALIVE:
                Send("Other", "FlowError", "DL010");
                break;
            case EC_NO_SPEED_TIMEOUT:
                Send("Other", "FlowError", "DL011");
                break;
            case EC_GET_CONTENT_LENGTH_FAIL:
                Send("Other", "FlowError", "DL012");
                break;
            case EC_TOO_MANY_REDIRECTS:
                Send("Other", "FlowError", "DL022");
                sendExceptionReport("Url_Too_Many_Redirects", true);
                break;
            case EC_DISK_FULL: {
                // When the volume or its free space cannot be determined the free space counts as
                // 0, so the report then reads "download_0".
                const std::optional<platform::VolumeSpace> volume =
                    platform::DiskSpace::Current().volumeOf(platform::Narrow(package));
                const uint64_t free = volume ? volume->freeBytes.value_or(0) : 0;
                Send("Other", "FlowError", "DL008");
                Send("Other", "NoEnoughSpace", "download_" + std::to_string(free));
                // The box names what is left and the package's length.
                lastSpaceFree_ = free;
                // The length seen during the download is preferred. Before any was seen, the size
                // from the download information stands in; a negative one is raised to 0, as the
                // cast to unsigned would turn -1 into an enormous number.
                lastSpaceNeeded_ =
                    packageSize != 0
                        ? packageSize
                        : static_cast<uint64_t>(std::max<int64_t>(config->Filesize, 0));
                break;
            }
            default:
                Send("Other", "FlowError", "DL017");
                break;
        }
        if (result != EC_SUCCESS) {
            Send("Other", "DownErrorCode", "error" + std::to_string(result));
        }
        if (result == EC_SUCCESS) {
            if (attempt > 1) {
                BL_LOG << "Success\xEF\xBC\x8CThe Retry Frequency is: " << attempt - 1;
            }
            // The address that delivered the most may be a mirror. It becomes the address in use,
            // so the success label and a later error report name the real source.
            if (downloader.servedMostUrl() != url) {
                BL_LOG << " UrlUsed: " << platform::Narrow(downloader.servedMostUrl());
                setUrlInUse(downloader.servedMostUrl());
            }
            firstTry = attempt == 1;
            return result;
        }
        if (result == EC_DISK_FULL) {
            break;  // another attempt finds no more room
        }
        BL_LOG << " The Retry Frequency is: " << (attempt == kDownloadAttempts ? 3 : attempt - 1);
    }
    firstTry = false;
    return result;
}

// Returns 0 after an installation, 1 when a package that is not an installer has been fetched, and
// -1 as unsigned otherwise. The order matters: the information is completed and its names checked
// before any path is built from them, and space, folder and command line are checked before the
// long download.
unsigned InstallUIMainWnd::runInstallWorker() {
    const uint32_t t0 = platform::GetTickCount();
    downloadIndex = 0;

    // Download information: the prefetch's, or one query now, or the product file's rows.
    const CConfigure::ProductRows& productRows = runRequest_.productRows;
    // Must come first, since every later step reads what this puts into the configuration. The
    // callback lets the window show that a query is running.
    CompleteDownloadInfo(*config, workerStarted, productRows,
                         [this](bool running) { runEvents_->infoQueryRunning(running); });
    if (!useSafeDownloadNames(productRows)) {
        // Not even the product file names its files safely: nothing can be installed from it.
        {
            std::lock_guard<std::mutex> guard(config->lock);
            config->loadState = 1;
        }
        Send("Other", "FlowError", "DL023");
        runEvents_->failed(InstallEvents::Failure::Download, 14);
        return static_cast<unsigned>(-1);
    }

    // Package URL.
    std::vector<std::wstring> candidates;
    {
        // The list is copied so that the choice and its log lines run without holding the lock.
        std::lock_guard<std::mutex> guard(config->lock);
        candidates = config->downloadUrls;
    }
    // An empty result is not handled here: it travels on to the length check after the 64-bit
    // fallback.
    std::wstring url = checkRemotePath(candidates, 1);
    const char* const urlRowName =
        config->getCdnKind(url) == 12 ? "Extra_download_url" : "Download_url";
    FunnelEx("Download", "DownloadConfigReady", "DownloadConfigReadyCDN", urlRowName);

    // Early space check against the size the service announced.
    if (config->loadState == 2 && config->loadSource == ConfigSource::Xml) {
        uint64_t free = 0;
        // The failure label's number goes with the report: 8 no room, 9 the folder refused.
        int failure = 8;
        // Three answers matter below: -2 makes the worker look for another drive, 1 accepts the
        // folder, and -1 fails without trying elsewhere.
        int space = EnoughFreeSpace(true, config->Filesize, free, runRequest_.installDir());
        if (space == -2) {
            // Another drive with room takes the product; the window shows the moved folder
            // before the run goes on.
            FuntionImpl::PickInstallDrive(runRequest_.installPathBox);
            runEvents_->installFolderMoved(runRequest_.installPathBox);
            space = EnoughFreeSpace(true, config->Filesize, free, runRequest_.installDir());
            if (space == -2) {
                Send("Other", "FlowError", "DL008");
                Send("Other", "NoEnoughSpace", "install_" + std::to_string(free));
            } else if (space == 1) {
                // The drive with room must also take the product: else no drive has room for it.
                const std::wstring moved = runRequest_.installDir();
                const std::string problem = installFolderProblem(moved);
                if (!problem.empty()) {
                    BL_LOG << " [Error]: install folder refused: " << problem << ": "
                           << platform::Narrow(moved);
                    Send("Other", "FlowError", "DL009");
                    failure = 9;
                    // Sets the result back to "no room", so a refused folder leaves through the
                    // same exit below as a full drive, but with number 9 instead of 8.
                    space = -2;
                }
            }
        }
        if (space == -1 || space == -2) {
            runEvents_->failed(InstallEvents::Failure::NoSpace, failure);
            return static_cast<unsigned>(-1);
        }
    }

    std::wstring folder;
    bool folderReady = false;
    // Judged by Extra_download_url, not by the address chosen above. This one answer selects the
    // download folder, the early command-line check, and whether the package is checked and run or
    // just handed over.
    const bool installerPackage = FuntionImpl::EndsWithExe(config->Extra_download_url);
    if (installerPackage) {
        folderReady = getDownloadDir(folder);
    } else {
        folder = packageBaseDir + L"/";
        std::error_code error;
        // The error of this call is not looked at, because the next line asks the question that
        // counts: whether the folder is there now, newly made or not.
        std::filesystem::create_directories(platform::Narrow(packageBaseDir), error);
        folderReady = std::filesystem::is_directory(platform::Narrow(packageBaseDir), error);
    }
    if (!folderReady) {
        // Without a folder nothing can be downloaded: the window learns it like any download
        // that could not open its file, instead of waiting on its running page.
        BL_LOG << " [Error]: download folder cannot be made: " << platform::Narrow(folder);
        Send("Other", "FlowError", "DL017");
        Send("Other", "DownErrorCode", "error" + std::to_string(EC_OPEN_LOCAL_FILE_FAIL));
        runEvents_->failed(InstallEvents::Failure::Download, EC_OPEN_LOCAL_FILE_FAIL);
        return static_cast<unsigned>(-1);
    }

    // A 64-bit package that is missing falls back to the product file's own rows.
    if (FuntionImpl::IsWow64() && url.find(L"_64.exe") != std::wstring::npos) {
        CLibcurlTool tool;
        std::string header;
        long status = 0;
        const int code = tool.GetHeader(platform::Narrow(url), header, status);
        BL_LOG << " Curl check 64Bit link, http code is " << status << ", curl code is " << code;
        // Only a definite 404 changes the address. With another status, or 0 when no answer came,
        // the 64-bit address is kept and the download itself shows whether it works.
        if (status == 404) {
            // The rows are tried in this order. The first that is not a CDN address wins, a
            // missing row ends the search, and without a match the address stays as it was.
            for (const wchar_t* rowName : {L"Download_url", L"Extra_download_url"}) {
                const std::optional<std::wstring> row = productRows(rowName);
                if (!row) {
                    break;
                }
                if (!FuntionImpl::IsCdnUrl(*row)) {
                    url = *row;
                    BL_LOG << " UrlUsed change to: " << platform::Narrow(url);
                    Send("Download", "64PC32Link", "");
                    break;
                }
            }
        }
    }

    // Set after the fallback, so that error reports name the address really asked for.
    setUrlInUse(url);
    // Catches the empty string from checkRemotePath too: its length 0 is below 5, so the run ends
    // with download failure 14 before anything is requested.
    if (url.size() < 5) {
        {
            std::lock_guard<std::mutex> guard(config->lock);
            config->loadState = 1;
        }
        Send("Other", "FlowError", "DL023");
        runEvents_->failed(InstallEvents::Failure::Download, 14);
        return static_cast<unsigned>(-1);
    }

    if (installerPackage) {
        // The installer's command line is known now, so a line that cannot be built fails here
        // and not after the whole package has been downloaded.
        const InstallFlow::CommandLine line =
            InstallFlow::InstallerCommandLine(installerArguments(runRequest_));
        if (const std::string refusal = line.refusal(); !refusal.empty()) {
            BL_LOG << " [Error]: installer command line cannot be built: " << refusal;
            Send("Other", "FlowError", kCommandLineTooLong);
            runEvents_->failed(InstallEvents::Failure::Installer, 25);
            return static_cast<unsigned>(-1);
        }
    }

    const uint32_t t1 = platform::GetTickCount();
    BL_LOG << " Speed-Test Totally Take " << InstallFlow::TwoDecimals(t1 - t0) << " ms";
    GetIEProxyConfig();

    const std::wstring package = folder + getPackageFileName(true);
    // Must run before the download: afterwards it would judge, and perhaps delete, the package
    // just fetched.
    removeStalePackage(package);
    if (config->loadSource == ConfigSource::File) {
        BL_LOG << " Configure Load From File, clearAppData Before Download! ";
        clearAppData();
    }

    const bool isCdn = FuntionImpl::IsCdnUrl(url);
    Send("Download", "3.Downloading...", RunLabel(runRequest_.retrying));
    FunnelStep("Downloading", 2, "Downloading");
    bool firstTry = true;
    const int result = downloadPackage(url, package, firstTry);
    // A run started by pressing retry is labelled "Retry" whatever its attempts did. Otherwise
    // "AutoRetry" covers both a success at a later attempt and a download that failed in the end.
    Send("Download", "4.DownFinsh",
         runRequest_.retrying ? "Retry" : (firstTry ? "First" : "AutoRetry"));
    FunnelStep("Downloading", 3, "DownFinsh");
    Send("Other", "MDownloadTime", SecondsSince(t1));

    // Sub-programs of a toolkit product are downloaded here; their sizes join the speed.
    const uint64_t downloadedBytes = packageSize + (hasSubPrograms ? downloadSubPrograms() : 0);

    FunnelStep("Downloading", 0, "CoreFuncEnd");
    // At least 1 ms, because it is the divisor of the speed. As an example, 52428800 bytes in
    // 10000 ms give "5.00MB/s".
    const uint32_t downloadMs = std::max<uint32_t>(MillisecondsSince(t1), 1);
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.2fMB/s",
                  static_cast<double>(downloadedBytes) / downloadMs * 1000.0 / 1048576.0);
    Send("Other", "DownloadSpeed", speed);
    const int64_t seconds = static_cast<int64_t>(downloadMs / 1000.0);
    const std::string bucket = InstallFlow::DurationBucket(seconds);
    BL_LOG << " Download Totally Takes about " << bucket << " And Send To Server";
    Send("DownloadTime", isCdn ? "CDN" : "Server", bucket);
    Send("Other", "DownloadTime", std::to_string(seconds));
    const uint32_t t2 = platform::GetTickCount();

    // The result is judged here, after the time and speed reports, so those go out for a failed
    // download as well. The amounts for the box were stored by downloadPackage.
    if (result == EC_DISK_FULL) {
        runEvents_->failed(InstallEvents::Failure::NoSpace, 0);
        return static_cast<unsigned>(-1);
    }
    if (result != EC_SUCCESS) {
        runEvents_->failed(InstallEvents::Failure::Download, result);
        return static_cast<unsigned>(-1);
    }
    // Labelled with the address that served the most of the package.
    FunnelEx("Download", "DownloadSuccess", "DownloadSuccessCDN",
             config->getCdnKind(getUrlInUse()) == 12 ? "Extra_download_url" : "Download_url");
    // Such a package is finished once it is on disk: the window takes over, and the installer
    // steps below do not apply.
    if (!installerPackage) {
        runEvents_->packageFetched();
        BL_LOG << "APP DownloaderSucceed";
        return 1;
    }

    // Package check: MD5 against the download information, then the code signature.
    const uint32_t t3 = platform::GetTickCount();
    installStage = 0;
    runEvents_->checkStarted();
    Send("Download", "Md5CheckStart", "");
    FunnelStep("Md5Check", 0, "CoreFuncStart");
    FunnelStep("Md5Check", 1, "Md5CheckStart");
    // The result also owns the open package file. It is handed on to runInstaller, so the file
    // stays open from its check to its start.
    PackageCheck check = checkPackage(package);
    Send("Download", "Md5CheckFinsh", "");
    Send("Other", "MMD5CheckTime", SecondsSince(t3));
    FunnelStep("Md5Check", 2, "Md5CheckFinsh");
    // Sub-programs of a toolkit product are checked here.
    subProgramsVerified_.clear();
    if (hasSubPrograms) {
        // Kept in a member because it is needed much later, when runInstaller passes it to
        // installSubPrograms after the main installer. It is emptied above so that a previous
        // run's result cannot be used.
        subProgramsVerified_ = checkSubPrograms();
    }
    Send("Other", "MD5CheckTime", SecondsSince(t3));
    FunnelStep("Md5Check", 0, "CoreFuncEnd");
    reportFailedCheck(check);
    // The signature decides whether the run goes on; an MD5 mismatch alone has been reported as
    // DL013 and does not stop it. The numbers match the labels of reportFailedCheck: 14 for the
    // signature alone, 15 for both.
    if (!check.signatureOk) {
        runEvents_->failed(InstallEvents::Failure::SignatureInvalid, check.md5ok ? 14 : 15);
        return static_cast<unsigned>(-1);
    }

    const unsigned installed = runInstaller(package, std::move(check), t2);
    if (installed != 0) {
        return installed;
    }
    if (endRequested_) {
        // Asked to end: neither a next test run nor the product is started.
        return 0;
    }
    if (isAutoRun()) {
        restartForNextTestRun(package);
    }
    if (config->NeedStart_flag == 1) {
        runEvents_->startProduct();
    }
    return 0;
}

// Makes sure that names from the download information can be used as file names, switching once to
// the product file's rows if they cannot. True may therefore mean that the configuration was
// replaced. The lock is held throughout and is not recursive, so nothing called from here may take
// config->lock again.
bool InstallUIMainWnd::useSafeDownloadNames(const CConfigure::ProductRows& rows) {
    std::lock_guard<std::mutex> guard(config->lock);
    std::string unsafe = unsafeDownloadName();
    if (unsafe.empty()) {
        return true;
    }
    BL_LOG << " [Error]: download information refused: its " << unsafe
           << " does not stay one plain name in its folder";
    // Information that did not come from the service has no second source to fall back to.
    if (config->loadSource != ConfigSource::Xml) {
        return false;
    }
    BL_LOG << " Configure falls back to the product file";
    config->loadDownloadInfoFromSkin(rows);
    config->printContent();
    unsafe = unsafeDownloadName();
    if (!unsafe.empty()) {
        BL_LOG << " [Error]: product file refused: its " << unsafe
               << " does not stay one plain name in its folder";
    }
    return unsafe.empty();
}

// Returns the first field that is refused, or an empty string when all pass. The caller holds
// config->lock. An empty Process_name is accepted. The software name and version are tested
// through the file names built from them, because those names are what ends up in a path.
std::string InstallUIMainWnd::unsafeDownloadName() {
    if (!config->Process_name.empty() &&
        !content::IsPlainName(platform::Narrow(config->Process_name))) {
        return "Process_name";
    }
    // The empty time is enough, as it is the software name's part that is being tested. The name
    // must also survive quoting, since it becomes part of the installer's command line.
    const std::wstring logName = InstallFlow::InstallerLogFileName(config->Software_name, {});
    if (!content::IsPlainName(platform::Narrow(logName)) || !InstallFlow::QuotedArgument(logName)) {
        return "Software_name";
    }
    if (!content::IsPlainName(platform::Narrow(getPackageFileName(true)))) {
        return "Software_version";
    }
    return {};
}

// Builds the arguments from the request and the current time, so two calls can give different log
// names. Without a download folder the log path stays empty. It takes config->lock itself, so it
// must not be called with that lock held.
InstallFlow::InstallerArguments InstallUIMainWnd::installerArguments(
    const InstallRequest& request) {
    InstallFlow::InstallerArguments arguments;
    arguments.installDir = request.installDir();
    arguments.languageCode = request.languageCode;
    // The log goes to the private package folder, where nobody else can put a link first.
    std::wstring folder;
    if (getDownloadDir(folder)) {
        std::wstring name;
        {
            std::lock_guard<std::mutex> guard(config->lock);
            name = config->Software_name;
        }
        arguments.logPath = folder + InstallFlow::InstallerLogFileName(name, LocalTimeNow());
    }
    arguments.trackingValue = request.trackingValue;
    return arguments;
}

// Opens the package once and runs both checks on the bytes of that open file, which is also the
// one started later. If it cannot be opened the signature check fails, and the MD5 check too
// unless the source is the product file: the first case is reported as DL014, the other as DL015.
InstallUIMainWnd::PackageCheck InstallUIMainWnd::checkPackage(const std::wstring& package) {
    PackageCheck check;
    int openError = 0;
    check.file = platform::ProgramFile::Open(platform::Narrow(package), &openError);
    if (!check.file) {
        BL_LOG << " [Error]: package cannot be opened: " << platform::Narrow(package) << ": "
               << std::strerror(openError);
    }
    // A package described only by the product file gets no MD5 comparison.
    check.md5ok =
        config->loadSource == ConfigSource::File ||
        (check.file && CDownLoadImpl::checkMD5(check.file->bytes(), package, config->Md5,
                                               config->Md5_extra, config->Software_version) == 1);
    BL_LOG << " after md5 ";
    // The test of the file comes first, because without an open file there are no bytes to ask
    // for.
    check.signatureOk =
        check.file && FuntionImpl::VerifyEmbeddedSignature(check.file->bytes(), package.c_str());
    return check;
}

// Sends reports and nothing else: the callers decide whether the run ends. The name in the error
// report ends with the number of the configuration's source.
void InstallUIMainWnd::reportFailedCheck(const PackageCheck& check) {
    if (check.md5ok && check.signatureOk) {
        return;
    }
    const bool both = !check.md5ok && !check.signatureOk;
    const char* label = both ? "DL015" : (!check.md5ok ? "DL013" : "DL014");
    const char* report = both ? "MD5_Hash_Check_Fail_Cfg"
                              : (!check.md5ok ? "MD5_Check_Fail_Cfg" : "Hash_Check_Fail_Cfg");
    Send("Other", "FlowError", label);
    sendExceptionReport(report + std::to_string(static_cast<int>(config->loadSource)), false);
}

// Takes over the checked file and returns 0 or -1 as unsigned. t2 is the tick at the end of the
// download, so the total time logged at the end covers the package check as well.
unsigned InstallUIMainWnd::runInstaller(const std::wstring& package, PackageCheck check,
                                        uint32_t t2) {
    const std::string packagePath = platform::Narrow(package);
    installStage = 1;
    if (isReplacePackage()) {
        // A tester swaps the package now; the worker waits until the box is closed. What runs
        // is what is at the path then, checked again like the first: never an unchecked file,
        // and never the old one in its place.
        runEvents_->confirmPackageReplaced(package);
        BL_LOG << " Package checked again after the replace-package box";
        // The new result replaces the old one together with its open file, so the start below
        // cannot use the package from before the swap.
        check = checkPackage(package);
        reportFailedCheck(check);
        if (!check.signatureOk) {
            runEvents_->failed(InstallEvents::Failure::SignatureInvalid, check.md5ok ? 14 : 15);
            return static_cast<unsigned>(-1);
        }
    }
    const uint32_t t4 = platform::GetTickCount();
    const InstallFlow::InstallerArguments arguments = installerArguments(runRequest_);
    if (useSpTrack && arguments.trackingValue == L"null" &&
        platform::ExecutableFileName().find('_') != std::string::npos) {
        BL_LOG << " [Error]: the downloader's file name has no safe place on a command line; "
               << "its campaign is not passed on";
    }
    const InstallFlow::CommandLine commandLine = InstallFlow::InstallerCommandLine(arguments);
    BL_LOG << " [Download File Path]: " << packagePath;

    // Shared exit for failures with a label. The label must be two letters followed by the number,
    // and atoi reads that as decimal, so the leading zero of "024" does no harm. It is also used
    // before the phase begins, so it must not rely on one.
    const auto failInstall = [this](const char* label) {
        Send("Other", "FlowError", label);
        FunnelStep("Installing", 0, "CoreFuncEnd");
        // The window learns which failure it was from the label's number ("DL024": 24).
        reportInstallerResult(std::atoi(label + 2));
        return static_cast<unsigned>(-1);
    };
    if (const std::string refusal = commandLine.refusal(); !refusal.empty()) {
        // Cut short it would name another folder or log file: the installation is refused.
        BL_LOG << " [Error]: installer command line cannot be built: " << refusal;
        return failInstall(kCommandLineTooLong);
    }
    BL_LOG << " [Start Install CmdLine]: " << platform::Narrow(commandLine.line);
    // From here a close request waits for the installer's result; one that came first wins.
    if (!beginInstallerPhase()) {
        BL_LOG << " The window is closing: the installer is not started";
        return static_cast<unsigned>(-1);
    }
    // Declared only after the phase has begun, so a refused phase is not ended. Its destructor
    // runs on each return below, after the result was reported, and after the installer object
    // declared later has been destroyed.
    struct PhaseEnd {
        InstallUIMainWnd* window;
        ~PhaseEnd() { window->endInstallerPhase(); }
    } phaseEnd{this};
    Send("Download", "5.ProgramInstall", RunLabel(runRequest_.retrying));
    FunnelStep("Installing", 0, "CoreFuncStart");
    FunnelStep("Installing", 1, "ProgramInstall");

    // The file that runs is the one just verified, held open since its check, in the user's
    // private package folder.
    check.file->makeRunnableByOwnerOnly();
    int startError = 0;
    const std::unique_ptr<platform::ChildProcess> installer =
        platform::ChildProcess::Start(*check.file, commandLine.line, {}, &startError);
    if (!installer) {
        BL_LOG << " [Error]: installer cannot be started: " << std::strerror(startError);
        return failInstall(kInstallerNotStarted);
    }
    installStage = 1;
    // Goes back to 1 only after the main installer and any sub-programs are done.
    installerFinished = 0;
    runEvents_->installerStarted();

    const int sliceMs = InstallFlow::InstallerWaitSliceMs();
    runningInstallerPid = installer->pid();
    const InstallerWait::Result wait = InstallerWait::Run([&] {
        const platform::ChildProcess::WaitResult slice = installer->wait(sliceMs);
        // A failed wait may return at once. Sleeping for the slice keeps the pace, so that the
        // count of waits still stands for time and the limit is not used up in a moment.
        if (slice == platform::ChildProcess::WaitResult::Failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
        }
        return slice == platform::ChildProcess::WaitResult::Exited;
    });
    // Cleared as soon as the wait is over, so that RunningInstallerPid does not hand out the
    // number of a process no longer waited for.
    runningInstallerPid = 0;
    const int waits = wait.waits;
    // The exit code is asked for below only because the installer is known to have ended; a
    // time-out leaves here with 16, the number of its label.
    if (!wait.ended) {
        Send("Other", "FlowError", "DL016");
        FunnelStep("Installing", 0, "CoreFuncEnd");
        BL_LOG << " Cmd nWaitSeconds timed out: " << waits;
        reportInstallerResult(16);
        return static_cast<unsigned>(-1);
    }
    if (installer->exitCode() != 0) {
        // An installer that reports failure installed nothing to start.
        BL_LOG << " [Error]: installer ended with exit code " << installer->exitCode();
        return failInstall(kInstallerFailed);
    }

    // Measured before the sub-programs are installed. "InstallTime" further down starts from the
    // same tick but includes them, so the two differ for a toolkit product.
    Send("Other", "MInstallTime", SecondsSince(t4));
    FunnelStep("Installing", 2, "ProgramFinsh");
    // Sub-programs of a toolkit product are installed here.
    if (hasSubPrograms) {
        // The sub-programs get the folder, language and tracking value of the main installer's own
        // arguments, so both installations agree.
        installSubPrograms(subProgramsVerified_, arguments.installDir, arguments.languageCode,
                           arguments.trackingValue);
    }
    installerFinished = 1;
    BL_LOG << " Cmd Finished, nWaitSeconds: " << waits;
    Send("Download", "6.ProgramFinsh", RunLabel(runRequest_.retrying));
    FunnelStep("Installing", 0, "CoreFuncEnd");
    Send("Other", "InstallTime", SecondsSince(t4));
    if (!config->Software_version.empty()) {
        Send("Other", "ProductVersion", platform::Narrow(config->Software_version));
    }

    // The finish link of the language the product was installed in.
    const std::wstring& link = runRequest_.finishLink;
    if (!link.empty() && !endRequested_) {
        BL_LOG << " Open Url: " << platform::Narrow(link);
        platform::ShellOpen::Current().OpenUrl(platform::Narrow(link));
    }

    // Stored before the result is reported, so the language is already in place when the window
    // reacts to the success.
    setInstalledLanguage(runRequest_.languageIndex);
    reportInstallerResult(std::nullopt);
    char minutes[64];
    // Cut to two decimals, then printed with one: 95000 ms are 1.583 minutes, cut to 1.58 and
    // written as "1.6".
    std::snprintf(minutes, sizeof minutes, "%.1f",
                  std::trunc(MillisecondsSince(t2) / 60000.0 * 100.0) / 100.0);
    BL_LOG << " Install Totally Take " << minutes << " minutes And Send To Server";
    return 0;
}

// Prepares a fresh start of the same program. The package and its two companions go first, so the
// next run has to download again. The instance mutex must be released before the new process
// starts, which could otherwise take this one for a running instance.
void InstallUIMainWnd::restartForNextTestRun(const std::wstring& package) {
    const std::string path = platform::Narrow(package);
    BL_LOG << " Force Exit 1";
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    BL_LOG << " Force Exit 2";
    DeleteIfExists(path);
    DeleteIfExists(path + ".xml");
    DeleteIfExists(path + ".db");
    BL_LOG << " Force Exit 3";
    if (platform::NamedMutex* instance = FuntionImpl::GetInstanceMutex()) {
        BL_LOG << " Force Exit 4";
        instance->unlock();
        FuntionImpl::SetInstanceMutex(nullptr);
    }
    BL_LOG << " Force Exit 5";
    platform::DetachedStart start;
    // Just the program's own path: the new process gets no arguments from this one.
    start.argv = {platform::ExecutablePath()};
    BL_LOG << " Force Exit 6";
    const int error = platform::StartDetached(start);
    BL_LOG << " Force Exit 7 error code = " << (error == 0 ? "started" : std::strerror(error))
           << ", " << error;
    // Asked for even when the new process could not be started, whose error is logged above.
    runEvents_->endProgram();
    BL_LOG << " Force Exit 8";
}
