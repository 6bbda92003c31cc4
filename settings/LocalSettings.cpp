/*
 * Answers switch queries from the settings file, then applies the build's policy to the answer.
 * The named queries at the end go through the one-argument isLocalSwitchOn, which adds the build's
 * own policy and hands over to the two-argument form, where the file is read.
 */
#include "settings/LocalSettings.h"

#include <mutex>

#include "platform/ExecutablePath.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/ServiceSettings.h"

std::string LocalSettingsPath() {
    return platform::ExecutableDir() + "bl_downloader.cfg";
}

bool IsTrustLoweringSwitch(std::string_view key) {
    return key == "TestEnv" || key == "AutoRun" || key == "ReplacePackage";
}

bool isLocalSwitchOn(std::string_view key) {
    return isLocalSwitchOn(key, ServiceSettings::OverridesAllowed());
}

bool isLocalSwitchOn(std::string_view key, bool overridesAllowed) {
    const std::string path = LocalSettingsPath();
    if (!platform::PathExists(path, platform::Links::Follow)) {
        return false;
    }
    // A missing key reads as the default 0 and so is off; another number, such as 2, is off too.
    if (platform::GetPrivateProfileInt("Settings", key, 0, path) != 1) {
        return false;
    }
    // The policy comes after the file so that the message below appears only when a refused switch
    // is really on.
    if (overridesAllowed || !IsTrustLoweringSwitch(key)) {
        return true;
    }
    // One flag serves all three switches: after the first refusal the others are refused silently.
    static std::once_flag logged;
    std::call_once(logged, [] {
        BL_LOG << " [Settings] TestEnv, AutoRun and ReplacePackage of the settings file ignored: "
                  "this build takes no switch that lowers trust or acts without the user";
    });
    return false;
}

bool isTestEnv() {
    return isLocalSwitchOn("TestEnv");
}
bool isReplacePackage() {
    return isLocalSwitchOn("ReplacePackage");
}
bool isAutoRun() {
    return isLocalSwitchOn("AutoRun");
}
bool isFullLog() {
    return isLocalSwitchOn("FullLog");
}
bool isSkipLimit() {
    return isLocalSwitchOn("SkipLimit");
}
