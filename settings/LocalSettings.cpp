#include "settings/LocalSettings.h"

#include <sys/stat.h>

#include "platform/ExecutablePath.h"
#include "platform/IniFile.h"

std::string LocalSettingsPath() { return platform::ExecutableDir() + "bl_downloader.cfg"; }

bool isLocalSwitchOn(std::string_view key) {
    const std::string path = LocalSettingsPath();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    return platform::GetPrivateProfileInt("Settings", key, 0, path) == 1;
}

bool isTestEnv() { return isLocalSwitchOn("TestEnv"); }
bool isReplacePackage() { return isLocalSwitchOn("ReplacePackage"); }
bool isAutoRun() { return isLocalSwitchOn("AutoRun"); }
bool isFullLog() { return isLocalSwitchOn("FullLog"); }
bool isSkipLimit() { return isLocalSwitchOn("SkipLimit"); }
