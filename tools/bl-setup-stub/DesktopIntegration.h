// What a Linux desktop expects of an installed program: a launcher (a .desktop entry) in the
// "applications" folder and its icon under "icons/hicolor", both in the user's data folder
// ($XDG_DATA_HOME, default ~/.local/share), or in the system's (/usr/local/share) when root
// installs into a folder outside its home.
#pragma once

#include <string>

#include "tools/bl-setup-stub/SetupManifest.h"

namespace blsetup {

class DesktopIntegration {
public:
    // The data folder for a product installed into `installDir`; "" when none is known.
    static std::string DataFolder(const std::string& installDir);

    // The launcher's file name without ".desktop": publisher and product in lower case, every
    // run of other characters one '-' ("Acme Tools" + "Hello World!" -> "acme-tools-hello-world").
    static std::string DesktopId(const std::string& publisher, const std::string& name);

    static std::string LauncherPath(const std::string& dataFolder, const std::string& id);
    static std::string IconPath(const std::string& dataFolder, const std::string& id,
                                uint32_t width, uint32_t height);

    // The launcher: starts `exePath` in `installDir`, with the icon at `iconPath` when there
    // is one.
    static std::string LauncherText(const SetupManifest& manifest, const std::string& installDir,
                                    const std::string& exePath, const std::string& iconPath);

    // The shapes the installer writes, checked again before the uninstaller removes a recorded
    // path: an absolute ".../applications/<id>.desktop" and ".../icons/hicolor/<w>x<h>/apps/
    // <id>.png".
    static bool IsLauncherPath(const std::string& path);
    static bool IsIconPath(const std::string& path);
};

}  // namespace blsetup
