/*
 * Finds the user's folders from environment variables first, then from system or desktop settings,
 * then from fixed defaults. HomeFolder is the base of the others: the cache, desktop and per-user
 * install folders are built on it and come out empty when it does. A variable counts only when it
 * holds an absolute path; a relative one is treated as unset.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Text.h"

namespace platform {
namespace {

// The value of `key` in a user-dirs.dirs file: KEY="$HOME/Desktop" or KEY="/absolute".
std::string userDir(const std::string& file, const std::string& key, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = TrimBlanks(line);
        // rfind from position 0 is a prefix test, so commented lines and longer key names do not
        // match.
        if (line.rfind(key + "=", 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        }
        // The first line with the key decides. A value that is not absolute gives an empty string,
        // which makes DesktopFolder use its default. A missing file ends the same way, because
        // getline fails at once.
        return !value.empty() && value[0] == '/' ? value : std::string();
    }
    return {};
}

}  // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    // The entry lives in storage that later password lookups may overwrite; returning a
    // std::string copies it out.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

std::string CacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        std::string folder = xdg;
        // Stopping at one character keeps the root folder "/" from becoming empty.
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.cache";
}

std::string TempFolder() {
    std::string folder = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') {
        folder = tmp;
    }
    // `folder` is never empty here, as both sources start with '/', so back() is valid.
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::string DesktopFolder() {
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    std::string config = home + "/.config";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    }
    std::string desktop = userDir(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR", home);
    if (desktop.empty()) {
        desktop = home + "/Desktop";
    }
    while (desktop.size() > 1 && desktop.back() == '/') {
        desktop.pop_back();
    }
    return desktop;
}

std::string ProgramFilesFolder() {
    // The effective uid decides, so a process raised to root gets /opt without its home being
    // looked up.
    if (::geteuid() == 0) {
        return "/opt";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/opt";
}

}  // namespace platform
