/*
 * Creates folders for the current user alone, or accepts existing ones after checking them.
 * UserPrivateFolder builds a fixed path below the cache folder and passes each of its own levels
 * through EnsurePrivateFolder, while MakeFreshPrivateFolder leaves the choice of an unused name to
 * mkdtemp.
 */
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/KnownFolders.h"

namespace platform {

bool EnsurePrivateFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Creating first and looking afterwards leaves no gap between a test for the folder and its
    // creation.
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    // The mask includes the set-id and sticky bits, so mode 02700 is also reset to 0700.
    return (info.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

std::string MakeFreshPrivateFolder(const std::string& prefix) {
    // mkdtemp writes the chosen characters over the X's, so it needs a writable, terminated
    // buffer.
    std::vector<char> name(prefix.begin(), prefix.end());
    name.insert(name.end(), {'X', 'X', 'X', 'X', 'X', 'X', '\0'});
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        return {};
    }
    return name.data();
}

std::string UserPrivateFolder(const std::string& sub, std::string* why) {
    const std::string cache = CacheFolder();
    if (cache.empty()) {
        if (why != nullptr) {
            *why = "no home folder is known";
        }
        return {};
    }
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why != nullptr) {
            *why = "cannot create " + cache + ": " + std::strerror(errno);
        }
        return {};
    }
    std::string folder = cache + "/bl-downloader";
    // The empty first level checks bl-downloader itself; the parent must come first because mkdir
    // makes one level at a time.
    for (const std::string& level : {std::string(), sub}) {
        if (!level.empty()) {
            folder += "/" + level;
        }
        if (!EnsurePrivateFolder(folder)) {
            if (why != nullptr) {
                *why = folder + " is not a private folder of this user";
            }
            return {};
        }
    }
    return folder;
}

}  // namespace platform
