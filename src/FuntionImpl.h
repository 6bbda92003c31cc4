// The system helpers: facts about the machine, small text and file chores, the package channel
// of the usage statistics and the two process-wide values of the program. Every function reports
// failure through its result (empty text, 0, false or -1) and never stops the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Disks.h"
#include "platform/RegistryTypes.h"

namespace platform {
class NamedMutex;
}

namespace FuntionImpl {

// ---- Machine facts ----

// The version facts of a Windows system; `known` is false where the system is not Windows.
struct WindowsVersionFacts {
    bool known = false;
    int major = 0;
    int minor = 0;
    bool server = false;     // server product type, else workstation
    bool ntPlatform = true;  // the NT platform, else the 9x platform
    bool amd64 = false;      // AMD64 processor
    bool r2 = false;         // the system reports the R2 release
};

// The name of a Windows version by the table of versions 4 to 6 ("Windows 7", "Windows Server
// 2008", ...): "Error" for any other major version, "" for another minor version of 4, 5 or 6.
std::string WindowsVersionName(const WindowsVersionFacts& facts);

// The OS name from its three sources: a registry build number above 21999 gives "Windows 11";
// else known Windows facts give their name (6.3 "Windows 8.1", 10.0 "Windows 10", else the
// table); else the platform's own name.
std::string OsNameOf(const std::wstring& currentBuild, const WindowsVersionFacts& facts,
                     const std::string& platformName);

// OsNameOf with the build from the registry store's CurrentVersion key (the WOW6432Node form
// first) and, on this system, the name from os-release.
std::string GetOSName();

// True when the operating system is 64-bit (the original was a 32-bit process, so "runs under
// WOW64" meant exactly that).
bool IsWow64();

// The "%d.%d.%d.%d" version stamp of one of our executables; "" for any other file.
std::string GetFileVersion(const std::wstring& path);

// The main display's scale factor as the window backend reports it; `width` and `height` (when
// given) get the display mode's size in pixels.
double GetDisplayScale(int* width, int* height);

// Moves `path` to the fixed drive, not on USB, with strictly the most free bytes available to
// the caller (the first such drive in mount order wins a tie; platform::DiskSpace lists them):
// the mount point the path lies under is replaced by that drive's mount point. Unchanged when
// no drive qualifies or the path lies under none.
void PickInstallDrive(std::wstring& path);

// The storage bus type of a drive, given by its root (mount point); 0 when it cannot be
// determined or the text is not an absolute path.
int GetDriveBusType(const std::wstring& driveRoot);

// ---- Registry and files ----

// A REG_SZ value of at most 129 characters (it must fit 260 bytes of UTF-16 with its terminating
// zero); "" when longer, of another type, missing, or on any failure.
std::wstring ReadRegString(platform::RegHive root, const std::wstring& subKey,
                           const std::wstring& valueName);
// Creates the key when needed and writes the value as REG_SZ; true when written.
bool WriteRegString(platform::RegHive root, const std::wstring& subKey,
                    const std::wstring& valueName, const std::wstring& text);

// The full path of the first `fileName` in `folder` or below it, depth first in the order the
// system lists entries; "" when there is none. Links to folders are not followed, so a link
// cycle cannot make the search endless.
std::wstring FindFileInTree(const std::wstring& folder, const std::wstring& fileName);

// ---- Product start ----

// Starts the installed product from its quoted command line `mainCommand`. adminFlag not 0:
// directly, with the downloader's rights, in the executable's folder. adminFlag 0: without
// elevation; when the downloader runs as root for a user, the product runs as that user. A
// `subCommand` longer than six characters is started the same way two seconds later (its
// result is not checked). 0 when the product was started, -1 when not.
int StartTargetMainExe(std::wstring mainCommand, int adminFlag, std::wstring subCommand);

// The working folder of a quoted command: from its second character up to and including the
// last '/'; empty when there is none.
std::wstring StartFolderOf(const std::wstring& command);

// ---- Text ----

// Replaces every `pattern` in `text`, continuing after each inserted replacement; the number of
// replacements, 0 when the text or the pattern is empty.
int ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
// True when the last four characters are exactly ".exe" (case matters).
bool EndsWithExe(std::wstring_view text);
// True when the URL contains "//cdn." or "//dl.".
bool IsCdnUrl(const std::string& url);
bool IsCdnUrl(const std::wstring& url);
// The lower-case text between the last '/' before the first '.' and the next '/' after it;
// "" for an empty URL or one without a '.' or without a '/' after it.
std::wstring GetUrlHost(const std::wstring& url);
// The text after its first 20 characters when it is longer than 20 characters and starts with
// "2"; else "".
std::wstring GetSuffixTail(const std::wstring& text);
// The package channel that usage reports name for a site and its package URL.
std::string GetPackageChannel(int siteId, const std::string& packageUrl);

// ---- Firewall ----

// Registers the program with the system's per-program firewall: 0 when the firewall could be
// reached, -1 otherwise. This system has no per-program firewall, so the answer is -1 with the
// diagnostic lines of a firewall manager that cannot be created, on standard output.
int AuthorizeProgramInFirewall(const std::wstring& path);

// ---- Process-wide values (set once by the process entry before other threads start) ----

void SetMainWindowClassName(const std::wstring& name);
std::wstring GetMainWindowClassName();
void SetInstanceMutex(platform::NamedMutex* mutex);
platform::NamedMutex* GetInstanceMutex();

}  // namespace FuntionImpl
