/*
 * Both writers work on raw descriptors, continue after short writes, retry interrupted ones and
 * flush before they report success. WriteFileAtomically leaves the target alone until its
 * temporary file is complete, and removes that file if a step fails. OverwriteInPlace opens only
 * an existing file and never creates or resizes one.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes makes no progress, so it counts as a failure instead of looping
        // forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folder that holds the path's last part: "a/b" gives "a", "/b" gives "/", and a bare "b"
// gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, int* error) {
    std::string temporary = path + ".tmpXXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    bool written = WriteAll(fd, content) && fsync(fd) == 0;
    // Saved now because fchmod and close may change errno. EIO stands in when the failed step left
    // errno at zero, since callers need a non-zero reason.
    int failure = written ? 0 : (errno != 0 ? errno : EIO);
    // mkostemp creates the file readable by its owner only; this opens it for reading by others
    // before the rename makes it visible.
    fchmod(fd, 0644);
    close(fd);
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        if (error != nullptr) {
            *error = failure;
        }
        return false;
    }
    // The rename itself must reach the device too.
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new content is in place under its final name, so a folder that cannot be opened
    // does not turn the result into a failure.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool OverwriteInPlace(const std::string& path, const std::string& content, char filler) {
    // Without O_CREAT a missing file fails here, and O_NOFOLLOW refuses a symbolic link as the
    // last part of the path.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<size_t>(info.st_size) >= content.size();
    if (ok) {
        std::string whole = content;
        whole.resize(static_cast<size_t>(info.st_size), filler);
        size_t done = 0;
        while (ok && done < whole.size()) {
            const ssize_t n =
                pwrite(fd, whole.data() + done, whole.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
        ok = ok && fdatasync(fd) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace platform
