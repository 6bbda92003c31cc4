// The five test and automation switches of bl_downloader.cfg beside the executable. Nothing is
// cached: every query reads the file again, so a change takes effect at the next query.
//
// The file lies in whatever folder the program was started from, usually the user's downloads
// folder, where any web page can drop a file of that name. So a release build (CMake option
// BL_SETTINGS_OVERRIDES=OFF, as for [Services]) ignores the switches that lower trust or act
// without the user: TestEnv (the update query over plain HTTP, answerable by anyone on the
// network), AutoRun (installs, deletes the package and starts itself again with nobody there)
// and ReplacePackage (a pause between the package check and the run, made for a tester to swap
// the checked package, which is then checked again). It honours FullLog (one more line in the
// user's own log, a URL that carries no secret) and SkipLimit (lifts the maker's region rule;
// nothing on the machine is exposed by it).
#pragma once

#include <string>
#include <string_view>

// "<folder of the executable>/bl_downloader.cfg".
std::string LocalSettingsPath();

// True when the file exists and key `key` of section "Settings" reads exactly 1, and this build
// honours the switch (see IsTrustLoweringSwitch).
bool isLocalSwitchOn(std::string_view key);
// The same for a build that does (or does not) honour the switches that lower trust. A switch
// that is on in the file but not honoured is logged once per process.
bool isLocalSwitchOn(std::string_view key, bool overridesAllowed);

// TestEnv, AutoRun and ReplacePackage.
bool IsTrustLoweringSwitch(std::string_view key);

bool isTestEnv();
bool isReplacePackage();
bool isAutoRun();
bool isFullLog();
bool isSkipLimit();
