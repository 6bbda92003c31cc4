// What an install run tells whoever shows it, and what it must ask there. The reports come on
// the run's thread, in the run's order, and return at once; the calls marked blocking return
// only once the host has done what they ask.
#pragma once

#include <string>

class InstallEvents {
public:
    // How a run ended without installing. The code that goes with it: the download's result
    // for Download, otherwise the number of the failure label (24 for "DL024") or 0.
    enum class Failure {
        Download,          // nothing could be downloaded (or the download information was unusable)
        NoSpace,           // no room for the package or the product (9: the folder was refused)
        SignatureInvalid,  // the package did not pass its check: nothing was installed
        Installer,         // the installer could not run, failed or ran too long
    };

    virtual ~InstallEvents() = default;

    // The download information is being asked for (true) or has arrived (false).
    virtual void infoQueryRunning(bool running) = 0;
    // The download's percent of the whole bar.
    virtual void progress(int percent) = 0;
    // A package that is not an installer is downloaded and kept as it is: the run is over.
    virtual void packageFetched() = 0;
    // The package's check has begun.
    virtual void checkStarted() = 0;
    // The installer process runs.
    virtual void installerStarted() = 0;
    virtual void failed(Failure failure, int code) = 0;
    // The installer finished; the run's last report unless the product is to be started.
    virtual void installed() = 0;
    // The product should be started now.
    virtual void startProduct() = 0;
    // The run is over and the program should end: a close request came while the installer ran,
    // or a test run has started its successor.
    virtual void endProgram() = 0;

    // Blocking: the install folder moved to `pathBox` (a drive with room was picked); returns
    // once the install folder shown to the user is that one.
    virtual void installFolderMoved(const std::wstring& pathBox) = 0;
    // Blocking: a tester may swap the checked package at `package` now; returns once they say
    // it is done.
    virtual void confirmPackageReplaced(const std::wstring& package) = 0;
};
