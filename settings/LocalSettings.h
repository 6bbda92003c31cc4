// The five test and automation switches of bl_downloader.cfg beside the executable. Nothing is
// cached: every query reads the file again, so a change takes effect at the next query.
#pragma once

#include <string>
#include <string_view>

// "<folder of the executable>/bl_downloader.cfg".
std::string LocalSettingsPath();

// True when the file exists and key `key` of section "Settings" reads exactly 1.
bool isLocalSwitchOn(std::string_view key);

bool isTestEnv();
bool isReplacePackage();
bool isAutoRun();
bool isFullLog();
bool isSkipLimit();
