// The setup program's installation: checks the payload before anything is written, extracts
// it into a staging folder beside the install folder and moves it into place, so that a
// damaged payload or a full disk leaves nothing behind; then writes the uninstaller and its
// record, the launcher and icon, and the product's uninstall keys in the registry store.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ByteSource.h"
#include "tools/bl-setup-stub/SetupLog.h"
#include "tools/bl-setup-stub/SetupOptions.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace blsetup {

// Exit codes of a setup program: those of the installers the downloader runs.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCannotStart = 1;    // bad arguments, a damaged setup program
inline constexpr int kExitNotConfirmed = 2;   // the uninstall was not confirmed
inline constexpr int kExitInstallFailed = 4;  // a failure while installing: nothing was left

class Installer {
public:
    Installer(const platform::ByteSource& program, const SetupTrailer& trailer,
              const SetupOptions& options, SetupLog& log)
        : program_(program), trailer_(trailer), options_(options), log_(log) {}

    int run();

private:
    int fail(int code, const std::string& message);

    const platform::ByteSource& program_;
    SetupTrailer trailer_;
    const SetupOptions& options_;
    SetupLog& log_;
};

}  // namespace blsetup
