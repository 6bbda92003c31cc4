#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

bool EnsurePrivateFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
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
    return (info.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

std::string MakeFreshPrivateFolder(const std::string& prefix) {
    std::vector<char> name(prefix.begin(), prefix.end());
    name.insert(name.end(), {'X', 'X', 'X', 'X', 'X', 'X', '\0'});
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        return {};
    }
    return name.data();
}

}  // namespace platform
