// The installed uninstaller (unins000 in the install folder, the uninstall key's
// UninstallString): removes what its record (unins000.dat beside it) lists and nothing else:
// the launcher and icon, the registry keys and values, the files and links, and folders only
// when they are empty afterwards, so files a user added later stay with their folders. With
// /VERYSILENT (or /SILENT) it asks nothing; otherwise it asks on the terminal, and refuses
// when there is none.
#pragma once

#include <string>

#include "tools/bl-setup-stub/InstallRecord.h"
#include "tools/bl-setup-stub/SetupLog.h"
#include "tools/bl-setup-stub/SetupOptions.h"

namespace blsetup {

class Uninstaller {
public:
    Uninstaller(const SetupOptions& options, SetupLog& log) : options_(options), log_(log) {}

    // The uninstaller run from the program at `selfPath`.
    int run(const std::string& selfPath);

    // Removes what `record` lists (missing items are fine), and with `withSelf` also the
    // uninstaller, its record and the install folder when that is empty then. True when
    // nothing listed is left but folders that still hold other files.
    static bool Remove(const InstallRecord& record, SetupLog& log, bool withSelf = true);

private:
    const SetupOptions& options_;
    SetupLog& log_;
};

}  // namespace blsetup
