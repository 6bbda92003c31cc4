/*
 * Free helper functions that the rest of the program calls for facts about the machine, registry
 * strings, file searches, text and URL handling and the channel name of a package. Most of them
 * keep no state and report failure through an empty string, zero or an unchanged argument, so
 * callers cannot tell a missing value from an empty one. The exceptions are the main window's
 * class name and the single-instance mutex, which are process-wide and share one lock. The entry
 * code sets both during start-up, and other threads may read them later.
 */
#include "src/FuntionImpl.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/DiskSpace.h"
#include "platform/FileVersion.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/OsInfo.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "platform/ui/WindowBackend.h"

namespace FuntionImpl {
namespace {

constexpr size_t kRegStringBytes = 260;  // the read buffer: 129 UTF-16 characters and a zero

// Guards the two values below. It covers the pointer to the mutex, not the mutex object behind it.
std::mutex gValuesLock;
std::wstring gMainWindowClassName;
// Not owned here. Null means that this process does not hold the single-instance lock, or has
// already given it up.
platform::NamedMutex* gInstanceMutex = nullptr;

// Channel texts of sites 66 and 84, kept encoded.
constexpr const char* kSablecrestFreeMarker = "X3NhYmxlY3Jlc3RmcmVlLg==";  // 66, marker
constexpr const char* kSablecrestFree = "U2FibGVjcmVzdEZyZWU=";            // 66, with marker
constexpr const char* kSablecrest = "U2FibGVjcmVzdA==";                    // 66, without
constexpr const char* kSablecrestBingMarker = "X3NhYmxlY3Jlc3RiaW5nLg==";  // 84, marker
constexpr const char* kSablecrestNetBing = "c2FibGVjcmVzdG5ldC1iaW5n";     // 84, with marker
constexpr const char* kSablecrestNet = "c2FibGVjcmVzdG5ldA==";             // 84, without

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The mount point of `drives` that `path` lies under (the longest one), or nullptr.
const platform::DriveInfo* driveOf(const std::string& path,
                                   const std::vector<platform::DriveInfo>& drives) {
    const platform::DriveInfo* best = nullptr;
    for (const auto& drive : drives) {
        const std::string& root = drive.mountPoint;
        // The character after the mount point must be a slash, otherwise "/data2/x" would count as
        // lying under "/data". The root "/" needs its own test because it already ends in that
        // slash.
        const bool under = root == "/" ? path.rfind('/', 0) == 0
                                       : path.rfind(root, 0) == 0 && (path.size() == root.size() ||
                                                                      path[root.size()] == '/');
        if (under && (best == nullptr || root.size() > best->mountPoint.size())) {
            best = &drive;
        }
    }
    return best;
}

// A folder of the wanted name is not a match: the caller starts what it finds.
bool isFile(const std::string& path) {
    const std::optional<platform::FileFacts> facts =
        platform::FactsOf(path, platform::Links::Follow);
    return facts && facts->kind != platform::FileKind::Folder;
}

// Depth-first search that returns the first match or an empty string. A subfolder's whole tree is
// searched before the next subfolder is looked at, so a deep match in the first wins over a
// shallow one in the second.
std::string findIn(const std::string& folder, const std::string& name, int depth) {
    if (depth > 256) {
        return {};  // deeper than any real tree; stops pathological nesting
    }
    // The slash is added only where it is missing: "/opt" becomes "/opt/" and "/" stays as it is.
    // An empty folder stays empty, which keeps the name relative instead of moving it to the root.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (isFile(base + name)) {
        return base + name;
    }
    // Links to folders are not among the subfolders: they could lead back up the tree.
    for (const std::string& subfolder : platform::SubfolderNames(base)) {
        const std::string candidate = base + subfolder + "/" + name;
        if (isFile(candidate)) {
            return candidate;
        }
        std::string found = findIn(base + subfolder, name, depth + 1);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

}  // namespace

// ---- Machine facts ----

std::string WindowsVersionName(const WindowsVersionFacts& f) {
    switch (f.major) {
        case 4:
            switch (f.minor) {
                case 0:
                    return f.ntPlatform ? "Windows NT 4.0" : "Windows 95";
                case 10:
                    return "Windows 98";
                case 90:
                    return "Microsoft Windows Me";
                default:
                    return "";
            }
        case 5:
            switch (f.minor) {
                case 0:
                    return "Windows 2000";
                case 1:
                    return "Windows XP";
                case 2:
                    // Version 5.2 is shared by several systems: a 64-bit non-server one is XP x64,
                    // and everything else is told apart by the R2 flag.
                    if (!f.server && f.amd64) {
                        return "Windows XP Professional x64 Edition";
                    }
                    return f.r2 ? "Windows Server 2003 R2" : "Windows Server 2003";
                default:
                    return "";
            }
        case 6:
            switch (f.minor) {
                case 0:
                    return f.server ? "Windows Server 2008" : "Windows Vista";
                case 1:
                    return f.server ? "Windows Server 2008 R2" : "Windows 7";
                case 2:
                    return f.server ? "Windows Server 2012" : "Windows 8";
                default:
                    return "";
            }
        default:
            return "Error";
    }
}

// The build number is judged first and wins over the version facts; the platform's own name is
// used only when those facts are not known. For example, build "22631" gives "Windows 11" whatever
// the facts say.
std::string OsNameOf(const std::wstring& currentBuild, const WindowsVersionFacts& facts,
                     const std::string& platformName) {
    long build = 0;
    for (const wchar_t c : currentBuild) {
        // Reading stops at the first non-digit, so an empty or non-numeric text counts as build 0.
        // The size limit keeps the next step below 2^31, which matters where long has 32 bits: the
        // largest result is 100000000 * 10 + 9.
        if (c < L'0' || c > L'9' || build > 100000000) {
            break;
        }
        build = build * 10 + (c - L'0');
    }
    if (build > 21999) {
        return "Windows 11";
    }
    if (facts.known) {
        // These two are named here because the table in WindowsVersionName would give an empty
        // string for 6.3 and "Error" for 10.0.
        if (facts.major == 6 && facts.minor == 3) {
            return "Windows 8.1";
        }
        if (facts.major == 10 && facts.minor == 0) {
            return "Windows 10";
        }
        return WindowsVersionName(facts);
    }
    return platformName;
}

std::string GetOSName() {
    std::wstring build;
    for (const wchar_t* key : {L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion",
                               L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}) {
        const platform::RegistryStore store = platform::RegistryStore::Default();
        platform::RegKey opened;
        if (store.openKey(platform::RegHive::LocalMachine, key, &opened) != platform::kRegSuccess) {
            continue;
        }
        if (store.queryString(opened, L"CurrentBuild", &build) != platform::kRegSuccess) {
            store.queryString(opened, L"CurrentBuildNumber", &build);
        }
        // The first key that opens decides. The second one is not tried, even when neither build
        // value could be read from the first.
        break;
    }
    // This system is not Windows: no Windows version facts, its own name instead.
    return OsNameOf(build, WindowsVersionFacts{}, platform::OsReleaseName());
}

bool IsWow64() {
    return platform::IsOs64Bit();
}

std::string GetFileVersion(const std::wstring& path) {
    return path.empty() ? std::string() : platform::FileVersionOf(platform::Narrow(path));
}

// Either pointer may be null when the caller does not need that size. The result is a factor, so
// 150 percent gives 1.5.
double GetDisplayScale(int* width, int* height) {
    const ui::DisplayInfo display = ui::GetDisplayInfo();
    if (width) {
        *width = display.width;
    }
    if (height) {
        *height = display.height;
    }
    return display.scalePercent / 100.0;
}

// Moves the path to the drive with the most free space and keeps the folders below the mount
// point. The path stays as it is when no drive qualifies, when it lies under no listed drive, or
// when it is already on the best one.
void PickInstallDrive(std::wstring& path) {
    const std::vector<platform::DriveInfo> drives = platform::DiskSpace::Current().installDrives();
    const platform::DriveInfo* best = nullptr;
    uint64_t mostFree = 0;
    for (const auto& drive : drives) {
        // USB drives and drives whose free space is unknown are never chosen, though the path may
        // currently lie on one.
        if (drive.busType == platform::kBusUsb || !drive.freeBytes) {
            continue;
        }
        // The comparison is strict, so of two drives with equal free space the one listed first is
        // kept.
        if (best == nullptr || *drive.freeBytes > mostFree) {
            best = &drive;
            mostFree = *drive.freeBytes;
        }
    }
    const std::string narrow = platform::Narrow(path);
    const platform::DriveInfo* current = driveOf(narrow, drives);
    if (best == nullptr || current == nullptr || best == current) {
        return;
    }
    // The root mount "/" is treated as an empty prefix on both sides, which avoids doubled
    // slashes. With "/data" as the best drive, "/home/a/App" on "/" becomes "/data/home/a/App". If
    // nothing is left after the prefix, the new mount point itself is the path, written as "/" for
    // the root.
    const std::string rest =
        narrow.substr(current->mountPoint == "/" ? 0 : current->mountPoint.size());
    const std::string root = best->mountPoint == "/" ? "" : best->mountPoint;
    path = platform::Widen(rest.empty() ? (root.empty() ? "/" : root) : root + rest);
}

// A path that does not start with a slash gives 0.
int GetDriveBusType(const std::wstring& driveRoot) {
    if (driveRoot.empty() || driveRoot[0] != L'/') {
        return 0;
    }
    std::string root = platform::Narrow(driveRoot);
    // Trailing slashes are cut so that the text can match a mount point: "/mnt/disk//" becomes
    // "/mnt/disk". The size test keeps "/" from becoming empty.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return platform::BusTypeOfMountPoint(root);
}

// ---- Registry and files ----

std::wstring ReadRegString(platform::RegHive root, const std::wstring& subKey,
                           const std::wstring& valueName) {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    std::wstring text;
    // A text that does not fit the buffer with its closing zero is dropped whole rather than cut:
    // 129 characters need 260 bytes and pass, 130 need 262 and give an empty string. A missing key
    // or value gives the same empty result.
    if (store.openKey(root, subKey, &key) != platform::kRegSuccess ||
        store.queryString(key, valueName, &text) != platform::kRegSuccess ||
        (text.size() + 1) * 2 > kRegStringBytes) {
        return {};
    }
    return text;
}

bool WriteRegString(platform::RegHive root, const std::wstring& subKey,
                    const std::wstring& valueName, const std::wstring& text) {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    // The key is created first when it is missing. If only the second step fails, the result is
    // false but the key remains.
    return store.createKey(root, subKey, &key) == platform::kRegSuccess &&
           store.setValue(key, valueName, platform::RegValue::String(text)) ==
               platform::kRegSuccess;
}

std::wstring FindFileInTree(const std::wstring& folder, const std::wstring& fileName) {
    // With an empty name the search would test the folder paths themselves, so it ends here.
    if (fileName.empty()) {
        return {};
    }
    return platform::Widen(findIn(platform::Narrow(folder), platform::Narrow(fileName), 0));
}

// ---- Text ----

int ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    // An empty pattern would be found at every position and the loop below might never end.
    if (text.empty() || pattern.empty()) {
        return 0;
    }
    int count = 0;
    size_t position = 0;
    while ((position = text.find(pattern, position)) != std::wstring::npos) {
        text.replace(position, pattern.size(), replacement);
        // The search goes on behind the inserted text, so a replacement that contains the pattern
        // is not replaced again; turning "a" into "aa" ends after one pass. Matches do not
        // overlap: "aaa" with "aa" replaced by "b" gives "ba" and a count of 1.
        position += replacement.size();
        ++count;
    }
    return count;
}

// The comparison is case-sensitive, so "SETUP.EXE" does not match.
bool EndsWithExe(std::wstring_view text) {
    return text.ends_with(L".exe");
}

bool IsCdnUrl(const std::string& url) {
    return contains(url, "//cdn.") || contains(url, "//dl.");
}

bool IsCdnUrl(const std::wstring& url) {
    return url.find(L"//cdn.") != std::wstring::npos || url.find(L"//dl.") != std::wstring::npos;
}

std::wstring GetUrlHost(const std::wstring& url) {
    const size_t dot = url.find(L'.');
    if (url.empty() || dot == std::wstring::npos) {
        return {};
    }
    const size_t end = url.find(L'/', dot);
    if (end == std::wstring::npos) {
        return {};
    }
    const size_t slash = url.rfind(L'/', dot);
    // With no slash before the dot there is no scheme, and the host starts at the beginning of the
    // text.
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    return platform::ToLowerAscii(std::wstring_view(url).substr(start, end - start));
}

// A text of exactly 20 characters gives an empty result; one of 25 that starts with "2" gives its
// last five. The length counts wide characters, which is why content::ChannelSymbol widens its tag
// before calling.
std::wstring GetSuffixTail(const std::wstring& text) {
    return text.size() > 20 && text[0] == L'2' ? text.substr(20) : std::wstring();
}

std::string GetPackageChannel(int siteId, const std::string& packageUrl) {
    // The URL is lowered once here, so the markers searched for below must be lower case to match.
    const std::string url = platform::ToLowerAscii(packageUrl);
    switch (siteId) {
        case 1:
            return "BL";
        case 2:
            // Bing is tested before Yahoo and wins if both markers occur. The closing "_" or "."
            // makes the marker a whole part of the name: "Setup_Bing_1.exe" matches,
            // "Setup_Bingo.exe" does not.
            if (contains(url, "_bing_") || contains(url, "_bing.")) {
                return "Bing";
            }
            if (contains(url, "_yahoo_") || contains(url, "_yahoo.")) {
                return "Yahoo";
            }
            return "BLNET";
        case 5:
            return "Quillon";
        case 6:
            return "Tool";
        case 8:
            return "DQNET";
        case 10:
            return "DQ";
        case 12:
            return "Hollowfern";
        case 14:
            return "Card";
        case 54:
        case 118:
            return "ZHCN";
        case 61:
            return "Marrowind";
        case 66:
            return platform::DecodeBase64(
                contains(url, platform::DecodeBase64(kSablecrestFreeMarker)) ? kSablecrestFree
                                                                             : kSablecrest);
        case 74:
            return "MarrowindNet";
        case 84:
            return platform::DecodeBase64(
                contains(url, platform::DecodeBase64(kSablecrestBingMarker)) ? kSablecrestNetBing
                                                                             : kSablecrestNet);
        case 90:
            return "Fourvane";
        case 93:
        case 127:
            return "OrvelCN";
        case 133:
        case 290:
            return "OrvelSoftware";
        case 188:
            return "Kelvo";
        case 191:
            return "MarrowindOnline";
        case 206:
            return "QuillonNet";
        case 271:
            return "Kestrel";
        case 272:
            return "Lockwren";
        case 293:
            return "LockwrenNet";
        case 305:
            return "KestrelNet";
        case 336:
            return "Wayfarer";
        case 338:
            return "WayfarerNet";
        case 354:
            return "DQCN";
        case 360:
            return "Brindlemark";
        case 389:
            return "VideoTranslatorVantorel";
        case 409:
            return "Nimbrel";
        case 412:
            return "MarrowindTessary";
        default:
            // A site without a name of its own is reported by its number, so 7 gives "7".
            return std::to_string(siteId);
    }
}

// ---- Firewall ----

int AuthorizeProgramInFirewall(const std::wstring& path) {
    // This system has no per-program firewall entries to add; a windowed program prints nothing.
    BL_LOG << " No per-program firewall here, " << platform::Narrow(path) << " needs no entry";
    return -1;
}

// ---- Process-wide values ----

void SetMainWindowClassName(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(gValuesLock);
    gMainWindowClassName = name;
}

// Returns a copy made under the lock, so a later change of the name cannot affect the caller. The
// name is empty until the entry code has read a downloader id; its close request then looks for
// the window under a fixed default name.
std::wstring GetMainWindowClassName() {
    std::lock_guard<std::mutex> guard(gValuesLock);
    return gMainWindowClassName;
}

void SetInstanceMutex(platform::NamedMutex* mutex) {
    std::lock_guard<std::mutex> guard(gValuesLock);
    gInstanceMutex = mutex;
}

// The lock is released before the caller uses the pointer, so the object must outlive every user;
// the entry code allocates it for the life of the process. At shutdown that code unlocks the mutex
// only if this still returns the one it stored, which prevents a second unlock after an earlier
// release.
platform::NamedMutex* GetInstanceMutex() {
    std::lock_guard<std::mutex> guard(gValuesLock);
    return gInstanceMutex;
}

}  // namespace FuntionImpl
