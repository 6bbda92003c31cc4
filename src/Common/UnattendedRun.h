// The unattended mode for administrators and scripts: the same window code on the headless
// backend, with this object pressing what a person would press. It accepts the licence, sets the
// install folder and the UI language, presses Install, confirms the message boxes, presses the
// finish page's start button when asked to, prints one line per stage and the progress, and
// decides the process's exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/Common/InstallUIMainWnd.h"

class UnattendedRun : public IInstallRunObserver {
public:
    // Exit statuses of an unattended run.
    enum Status : int {
        kInstalled = 0,
        kOtherFailure = 1,
        kDownloadFailed = 2,
        kPackageRefused = 3,
        kInstallerFailed = 4,
        kFolderOrSpaceRefused = 5,
        kRegionRefused = 6,
        kAnotherInstance = 7,
    };

    struct Options {
        std::string folder;        // empty: the usual install folder
        std::string languageCode;  // empty: the initial language
        bool startProduct = false;
        std::string screenshotDir;  // empty: no pictures
    };

    // What the command line asks for.
    struct Parsed {
        bool unattended = false;  // false: a normal, windowed run
        bool help = false;        // -h, --help: the usage, then the end
        bool version = false;     // --version: the version, then the end
        std::string error;        // a bad command line: the reason
        Options options;
    };
    // Every argument must be one of the options of the usage (the single argument "debug" is the
    // windowed run's and is not passed here); anything else is an error.
    static Parsed ParseCommandLine(const std::vector<std::string>& arguments);
    static std::string Usage();
    // What a run without a display and without --unattended is told.
    static std::string NoDisplayMessage();

    explicit UnattendedRun(Options options);

    // Follows the window's run and answers every message box from now on.
    void attach(InstallUIMainWnd* window);
    // Presses what a person would press, once the message loop runs.
    void begin();
    // The status once the message loop has ended.
    int status() const { return status_; }
    // For the region refusal and the second instance, which end the run before it begins.
    void finish(int status, const std::string& stage);

    // IInstallRunObserver
    void onWorkerMessage(ui::UINT message, ui::WPARAM wParam) override;
    void onInstallRefused() override;
    void onEndDeferred() override;
    // Pictures the running view once a downloaded banner is on screen.
    void onBannerPage() override;

private:
    void press();
    // Each false after ending the run with status 1 and a message: an option that cannot be
    // applied is never dropped.
    bool screenshotFolderReady();
    bool chooseLanguage();
    void finishStart(bool started);
    void answerBox(ui::HWND box);
    void closeWindow();
    void stage(const std::string& text);
    void picture(const std::string& name);
    // The progress line for a progress message, when one is due.
    void progressLine(int percent);

    Options options_;
    InstallUIMainWnd* window_ = nullptr;
    std::string logPath_;
    ui::HWND hwnd_ = nullptr;
    int status_ = kOtherFailure;
    int lastPercent_ = -1;
    // The download whose last bytes have been reported, and the reading last printed.
    int downloadDone_ = 0;
    uint64_t printedReading_ = 0;
    int pictureNumber_ = 0;
    bool bannerPictured_ = false;
    bool startPressed_ = false;
    bool startFailed_ = false;
};
