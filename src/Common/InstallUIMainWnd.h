// The installer's main window: built from the skin's InstallMainWnd.xml, it owns the
// configuration record, knows where the package goes and what it is called, keeps the state
// that the install worker and the background threads share with it, and configures the
// diagnostic log of the run.
//
// Members are spread over files by what they do: InstallUIMainWnd.cpp (creation, start-up
// steps, controls), WindowEvents.cpp (clicks, worker messages, timers, views, closing),
// PackageLocation.cpp (package and install folders, product registry values),
// PreInstallChecks.cpp (running product, disk space, install folder, service, region, proxy),
// LanguageSwitching.cpp (UI languages), MessageBoxes.cpp (message boxes), ProductStart.cpp
// (starting the installed product), InstallWorker.cpp (the install worker and the download-info
// prefetch), SubProgramPhases.cpp (a toolkit's sub-programs in the worker), RemoteContent.cpp
// (banners, privacy links and the sub-program list).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/BackgroundThread.h"
#include "platform/ProgramFile.h"
#include "platform/ui/WindowImplBase.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/DownloadMeter.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/ProgressWords.h"
#include "src/Common/SubProgramInfo.h"
#include "src/ContentReplies.h"
#include "src/engine/DownLoadImpl.h"
#include "src/install/InstallEvents.h"
#include "src/install/InstallRequest.h"
#include "src/install/SubProgramCatalogue.h"
#include "src/messagebox/EnumMsgType.h"
#include "src/usage/SingleUserLog.h"

class CAnimaEx;

// Who follows a run from outside the window (the unattended mode): told of every worker message
// and of an installation that could not start, on the UI thread.
class IInstallRunObserver {
public:
    virtual ~IInstallRunObserver() = default;
    virtual void onWorkerMessage(ui::UINT message, ui::WPARAM wParam) = 0;
    // startInstall refused to start (running product, folder or disk space).
    virtual void onInstallRefused() = 0;
    // The banner carousel moved to its next page.
    virtual void onBannerPage() {}
    // A request to close came while an installer runs: the run ends once its result is
    // recorded.
    virtual void onEndDeferred() {}
};

class InstallUIMainWnd : public ui::WindowImplBase,
                         public IUserLogWindow,
                         public IDownloadProgressOwner {
public:
    InstallUIMainWnd();
    ~InstallUIMainWnd() override;

    // The class name of the main window ("BL_UI_Frame_" + downloader id once known).
    static void SetWindowClassName(const std::wstring& name);
    std::wstring GetWindowClassName() const override;
    std::wstring GetSkinFile() override { return L"InstallMainWnd.xml"; }
    std::wstring GetSkinFolder() override { return L""; }
    void InitWindow() override;
    void OnFinalMessage(ui::HWND hwnd) override;
    ui::CControlUI* CreateControl(const std::wstring& className) override;
    // Timers first, then the base handling.
    ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;
    // "link" notifications, then the base dispatch.
    void Notify(ui::TNotifyUI& msg) override;
    void OnClick(ui::TNotifyUI& msg) override;
    ui::LRESULT OnClose(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                        bool& handled) override;
    // The desktop's close request (its close button, Alt+F4, the taskbar) arrives as SC_CLOSE:
    // while a download or its check runs it asks first (onCloseRequested).
    ui::LRESULT OnSysCommand(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                             bool& handled) override;
    // The messages of the install worker, the banner thread and the message box.
    ui::LRESULT HandleCustomMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                                    bool& handled) override;

    // IUserLogWindow
    std::wstring userLogProductVersion() const override;
    int userLogLanguageIndex() const override { return languageIndex; }

    // The text of a hidden product-file row; empty when the row is missing. Any thread: off the
    // UI thread the row is read there (empty once the window has closed).
    std::wstring productRow(const std::wstring& key);

    // Package and install locations.
    std::wstring getPackageFolderName();
    bool getDownloadDir(std::wstring& dir);
    std::wstring getPackageFileName(bool useVersion);
    bool getPackageBaseDir(std::wstring& dir, std::wstring& name);
    // Any thread: off the UI thread the path box is read there.
    void getInstallDir(std::wstring& dir);
    // Shows `text` in the install path box (UI thread).
    void setInstallPathBox(const std::wstring& text);
    // Deletes the downloaded package and its resume file.
    void clearAppData();

    // Pre-install checks.
    // True when the product is not running (the installation may go on).
    bool AppIsRunning();
    bool checkInstallEnvironment();
    // 1 enough, -1 not enough on the temporary folder's drive, -2 not enough on the install
    // drive; `free` receives the free bytes of the drive that failed.
    int EnoughFreeSpace(bool checkTemp, int64_t size, uint64_t& free);
    // The same for the install folder `installDir` (any thread).
    int EnoughFreeSpace(bool checkTemp, int64_t size, uint64_t& free,
                        const std::wstring& installDir);
    int relocateInstallPath();
    bool isPathPendingRename(const std::wstring& path);
    // Why the installer cannot install into `path`: a quotation mark or a control character in
    // it, a folder that cannot be made, or one this user cannot write (a file is made and
    // removed in it). Empty when it can; the folder then exists. `reason` receives which of
    // those it was.
    std::string installFolderProblem(const std::wstring& path,
                                     InstallFlow::FolderRefusal* reason = nullptr);
    int stopProductService();
    bool IsNotSupport(bool force);
    int GetIEProxyConfig();

    // Message boxes: shows one box of `kind` modally, owned by this window when `owned`;
    // returns the box's result. A box about a failure names its failure label and the log.
    int ShowMessageBox(EnumMsgType kind, bool owned);
    // Box kind 11 with the free and needed sizes of the last failed space check.
    int showNoSpaceBox();
    // "Error DL014 · log: ~/..." in the current language for a failure label; empty for none.
    std::wstring failureDetails(const std::string& label) const;
    // The diagnostic log of this run.
    const std::string& logPath() const { return logPath_; }
    // Why the last press of Install did not start a run: the box that said so (none when the
    // running programs could not be listed), its failure label (none for a running product)
    // and, for a refused folder, the folder and the reason.
    struct InstallRefusal {
        EnumMsgType box = static_cast<EnumMsgType>(0);
        std::string label;
        std::wstring folder;
        InstallFlow::FolderRefusal reason = InstallFlow::FolderRefusal::None;
    };
    const InstallRefusal& installRefusal() const { return installRefusal_; }

    // UI languages.
    void chooseInitialLanguage();
    void selectLanguageItem(int& index);
    void applyLanguage(int index);
    void onLanguageSelected(ui::TNotifyUI& msg);
    static std::wstring fontFaceFor(int languageIndex);

    // Product start.
    std::wstring getStartExePaths(std::wstring& subPath, int& subId);
    void RunStartApp();
    // The finish page's start button (also message 2953).
    void onStartApp();

    // The install worker and the download-info prefetch (InstallWorker.cpp).
    // The worker runs `request`, taken on the UI thread when Install was pressed.
    static unsigned InstallThreadFunc(InstallUIMainWnd* window, InstallRequest request);
    static void AsyncGetCbsInfoThreadFunc(InstallUIMainWnd* window);
    // The content threads (RemoteContent.cpp): privacy links, banner pictures, sub-program list.
    static void GetCbsPrivacy(InstallUIMainWnd* window);
    static void GetCbsBanner(InstallUIMainWnd* window);
    static void GetSubProgramInfoThreadFunc(InstallUIMainWnd* window);
    // The signed content requests; the signing key is never logged.
    static std::string GetBannerPicUrl(int32_t parentPid, int language);
    static std::string GetPrivacyUrl(int32_t parentPid);
    // Appends the kit entries that pass the country filter and whose names stay in their
    // folders to the sub-program catalogue.
    void acceptSubPrograms(const std::vector<content::KitEntry>& entries);
    // Mode 1: the first candidate that is not a CDN URL; empty when none is.
    std::wstring checkRemotePath(std::vector<std::wstring> urls, int mode);
    // IDownloadProgressOwner: called on the worker's thread during a download.
    void onDownloadProgress(int64_t downloaded, int64_t total, void* reserved) override;
    // What the current download is doing, as the progress line says it; any thread.
    DownloadMeter::Reading downloadReading();
    // The downloads of the process that completed (the last few), each with the bar's percent
    // at its end: a follower may look when the next download has begun. Any thread.
    struct CompletedDownload {
        int percent = 0;
        DownloadMeter::Reading reading;
    };
    std::vector<CompletedDownload> completedDownloads();
    // True while the install worker or a background query of this window runs.
    bool backgroundWorkRunning() const;
    // Waits for the install worker's end; true when it has ended (or never started).
    bool waitForWorker(std::chrono::milliseconds limit) const;
    // A request to close the window (a signal, the desktop, a close button) while an installer
    // runs does not cut the installer: the worker keeps waiting within the time-out, records the
    // result, and then closes the window without starting the product. True once such a
    // request came; any thread.
    bool endRequested() const { return endRequested_; }
    // The process id of the main installer while the worker waits for it, else 0.
    static int RunningInstallerPid();
    // Tests of the window's views drive them with posted messages: without background threads
    // neither the download-info prefetch nor the install worker starts. On by default.
    static void SetBackgroundThreadsForTesting(bool run);
    // Told of the run's outcome; set before the window is created, lives longer than it.
    IInstallRunObserver* runObserver = nullptr;

    // What pressing Install now asks of a run: the path box, the language, the finish link and
    // the product file's rows as they are now (UI thread).
    InstallRequest installRequest();

    // Views and window operations.
    int startInstall();
    void setProgress(int percent);
    void showFailView();
    void onCloseClicked();
    // A close request of the desktop. While a run downloads or checks its package, the same
    // question as the close buttons' (box kind 2): "Cancel" closes (the resume file stays for
    // the next run), "Continue" or the box's close button keeps the run going. Otherwise the
    // window closes as before: at once on the start and result views, and while an installer
    // runs once its result is recorded. While a box or the folder dialog is open over the
    // window the request is ignored. A request to end the program that comes as a signal never
    // asks: nobody may be there to answer.
    void onCloseRequested();
    // Whether a run is downloading or checking its package: the running view shows and no
    // installer has started.
    bool downloadRunning();
    void browseInstallPath();
    bool updateSpaceLabels(const std::wstring& folder);
    void resizeWindowHeight(bool apply, bool collapse);
    void setBlurBehind();
    void startBannerAnimation();
    void stopBannerTimer();
    void onOptionChanged(ui::TNotifyUI& msg);
    // What closing the window now is reported as: the close label ("close01" ... "close07")
    // and the stage of the run; both empty when the view matches none.
    struct CloseReason {
        std::string label;
        std::string stage;
    };
    CloseReason closeReason();
    // The period of the installer's progress timer for package and sub-program files of
    // `totalBytes` together.
    static ui::UINT installerTimerPeriod(uint64_t totalBytes);
    // The folder the path box gets for a folder chosen in the folder dialog: the chosen folder
    // itself when its path already names the product family, else a "Kelvo" folder inside it.
    static std::wstring installPathForChosenFolder(const std::wstring& chosen);

    // Values in the product's uninstall key and the installed product's language.
    bool readUninstallValue(const std::wstring& name, std::wstring& text);
    bool writeUninstallValue(const std::wstring& name, const std::wstring& text);
    bool countRequestFailure();
    bool isForbidCdn();
    bool setInstalledLanguage();
    // Records `languageIndex` as the installed product's language; any thread.
    bool setInstalledLanguage(int languageIndex);
    // The installer's "/LANG=" code for a UI language index.
    std::string installerLanguageCodes(int languageIndex) const;

    // The package URL being downloaded; shared with the install worker.
    void setUrlInUse(const std::wstring& url);
    std::wstring getUrlInUse();
    void setIpCountryCode(const std::wstring& code);
    std::wstring getIpCountryCode();

    // Window heights: expanded at baseWindowHeight, collapsed 200 pixels lower. The running and
    // result views keep the collapsed start view's height, so starting a run does not resize
    // the window.
    static int baseWindowHeight;

    CConfigure* config = nullptr;
    int languageIndex = 0;
    int finishLanguageIndex = -1;
    int closeBoxKind = 2;
    double freeSpaceGb = 0;
    std::wstring progressFormat;
    // The progress line's texts of the current language, and the stage it names.
    ProgressWords::Texts progressTexts;
    ProgressWords::Stage progressStage = ProgressWords::Stage::Downloading;
    // "ErrorDetailsText" of the current language: "Error **1** · log: **2**".
    std::wstring errorDetailsFormat;
    std::wstring spaceNeedFormat;
    std::wstring spaceFreeFormat;
    // The folder dialog's title, from the language file.
    std::wstring folderDialogTitle;
    std::wstring defaultInstallPath;
    std::wstring productFolderName;
    std::wstring packageBaseDir;
    std::wstring startStamp;
    bool retrying = false;
    bool useSpTrack = true;
    std::atomic<bool> workerStarted{false};
    std::atomic<int32_t> installStage{0};
    std::atomic<int32_t> installerFinished{0};
    uint64_t packageSize = 0;
    int32_t downloadIndex = 0;
    bool hasSubPrograms = false;
    int bannerCount = 0;
    int bannerPeriod = 3000;
    bool settingsExpanded = false;
    bool productStarted = false;
    CAnimaEx* bannerAnimator = nullptr;
    // Tick count (ms) when InitWindow began.
    uint32_t initTick = 0;

    // The toolkit's sub-programs, filled by the sub-program query and read by the install
    // worker; shared with the worker, which may outlive the window.
    const std::shared_ptr<SubProgramCatalogue> subPrograms =
        std::make_shared<SubProgramCatalogue>();

private:
    // Finds the named controls, drops the banner dots the skin has no picture for and the
    // languages the product does not offer, and empties the extra text.
    void bindControls();
    // Number of banner pictures "skin/anima/1.png", "skin/anima/2.png", ... in the skin.
    int countBannerImages() const;
    void configureDiagnosticLog();
    // The machine description (system, UI locale, screen size), sent once per machine.
    void reportMachineOnce(int screenWidth, int screenHeight);
    void onInstallClicked();
    void onRetryClicked();
    // Starts one of the window's background jobs; false (logged) when no thread could be made.
    bool startBackgroundThread(platform::BackgroundThread& thread, std::function<void()> job,
                               const char* name);
    // Runs `task` on the UI thread while this window is open; false when it has closed.
    bool onUiThread(const std::function<void()>& task);
    // The worker's steps (InstallWorker.cpp): the whole run, the four download attempts (their
    // last result; `firstTry` tells whether the first one succeeded), the stale-package check,
    // the exception report, the installer's run and wait (0 when it finished), the restart of a
    // test run, and a message to the window.
    unsigned runInstallWorker();
    int downloadPackage(const std::wstring& url, const std::wstring& package, bool& firstTry);
    void removeStalePackage(const std::wstring& package);
    void sendExceptionReport(const std::string& code, bool redirectCase);
    // The names the download information gives files here (the product's executable, the
    // installer's log, the package) must each stay one plain name in its folder: a reply whose
    // names do not is set aside for the product file's rows, like a reply that cannot be read.
    // False when the names still do not pass. Takes the configuration's lock.
    bool useSafeDownloadNames(const CConfigure::ProductRows& rows);
    // Which of those names does not stay in its folder; empty when all do. Under the lock.
    std::string unsafeDownloadName();
    // The main installer's arguments for `request`: its install folder, language code and
    // tracking value, and the log in the package folder (named with the local time now). Any
    // thread.
    InstallFlow::InstallerArguments installerArguments(const InstallRequest& request);
    // A package held open with the outcome of its check (MD5 and signature of the open file).
    struct PackageCheck {
        std::unique_ptr<platform::ProgramFile> file;  // null when it cannot be opened
        bool md5ok = false;
        bool signatureOk = false;
    };
    PackageCheck checkPackage(const std::wstring& package);
    // The failure label and exception report of a check that did not pass.
    void reportFailedCheck(const PackageCheck& check);
    unsigned runInstaller(const std::wstring& package, PackageCheck check, uint32_t t2);
    // The sub-program phases of the worker (SubProgramPhases.cpp).
    // Downloads every listed sub-program; returns the bytes they add to the download speed.
    uint64_t downloadSubPrograms();
    // Checks the downloaded ones; per entry the file whose signature verified, held open until
    // it runs (null for one that did not verify).
    std::vector<std::unique_ptr<platform::ProgramFile>> checkSubPrograms();
    void installSubPrograms(const std::vector<std::unique_ptr<platform::ProgramFile>>& verified,
                            const std::wstring& installDir, const std::string& languageCode,
                            const std::wstring& trackingValue);
    void restartForNextTestRun(const std::wstring& package);
    // The installer phase, from just before an installer starts until the worker has posted the
    // run's result. Begin: false when the window is already closing, so nothing may start.
    // End: closes the window when a close request came meanwhile.
    bool beginInstallerPhase();
    void endInstallerPhase();
    // Reports the installer's result: installed, or failed or timed out with the number of its
    // failure label.
    void reportInstallerResult(std::optional<int> failureCode);
    // A message to the window from one of its own threads (the banner thread).
    void postToWindow(ui::UINT message, ui::WPARAM wParam);
    void onTimer(ui::UINT id);
    void onLinkClicked(ui::TNotifyUI& msg);
    int currentProgress();
    // The progress label again, with the download's latest reading.
    void refreshProgressLabel();
    // Shows the start or result page ("main_tablayout" item 0) after a run ended.
    void endRunView();

    // The product file's package URL and product name rows, read once at start: the install
    // worker names the package from them on its own thread, away from the control tree.
    std::wstring packageUrlRow_;
    std::wstring productNameRow_;

    std::mutex urlLock_;
    std::wstring urlInUse_;
    std::wstring ipCountryCode_;
    // What the last failed space check found free and needed, in bytes (written by the
    // worker before it posts the space message).
    uint64_t lastSpaceFree_ = 0;
    uint64_t lastSpaceNeeded_ = 0;
    std::string logPath_;
    std::string failureLabel_;
    InstallRefusal installRefusal_;
    // Fed on the worker's thread, read on the UI thread (under meterLock_).
    std::mutex meterLock_;
    DownloadMeter meter_;
    std::vector<CompletedDownload> completedDownloads_;
    // The window's handle, for the threads that post to it.
    ui::HWND windowHandle_ = nullptr;
    // Where the install worker reports: the window's messages, posted to its handle.
    std::shared_ptr<InstallEvents> runEvents_;
    // The request of the current run (worker only).
    InstallRequest runRequest_;
    // Per sub-program the file whose signature verified in this run's check, held open until it
    // runs (worker only).
    std::vector<std::unique_ptr<platform::ProgramFile>> subProgramsVerified_;
    // The private folder packages are downloaded to, once chosen (under urlLock_).
    std::wstring downloadDir_;
    // Whether the installer phase runs, whether its result is posted and whether the window has
    // accepted a close (under installerPhaseLock_); a close request during the phase sets
    // endRequested_ instead.
    std::mutex installerPhaseLock_;
    bool installerPhase_ = false;
    bool installerResultPosted_ = false;
    bool closeAccepted_ = false;
    std::atomic<bool> endRequested_{false};
    // The desktop's close request is being asked about (UI thread).
    bool closeQuestionOpen_ = false;

    // The background download-info query, the sub-program query, the privacy query, the banner
    // thread and the install worker.
    platform::BackgroundThread infoThread_;
    platform::BackgroundThread subProgramThread_;
    platform::BackgroundThread privacyThread_;
    platform::BackgroundThread bannerThread_;
    platform::BackgroundThread workerThread_;
};
