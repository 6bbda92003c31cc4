/*
 * Answers questions about paths and open files through direct POSIX calls and turns a failure into
 * an empty, false or -1 result. Both FactsOf overloads end in FactsFrom, and the existence, kind
 * and size checks build on the path overload, so the choice between following a link and looking
 * at it is made in one place. Reading, listing, removing and probing make their own system calls.
 * No state is kept between calls, so an answer describes only the moment it was asked.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/FileByteSource.h"

namespace platform {
namespace {

// Closes the descriptor it holds when it goes.
struct OpenDescriptor {
    int fd;
    ~OpenDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The cast comes before the product so that it is computed in 64 bits: 2 s and 5 ns become
// 2000000005.
int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileFacts FactsFrom(const struct stat& info) {
    FileFacts facts;
    facts.kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                 : S_ISDIR(info.st_mode) ? FileKind::Folder
                 : S_ISLNK(info.st_mode) ? FileKind::Link
                                         : FileKind::Other;
    facts.size = static_cast<int64_t>(info.st_size);
    facts.volume = static_cast<uint64_t>(info.st_dev);
    facts.fileNumber = static_cast<uint64_t>(info.st_ino);
    facts.modifiedNs = Nanoseconds(info.st_mtim);
    facts.changedNs = Nanoseconds(info.st_ctim);
    return facts;
}

}  // namespace

std::optional<FileFacts> FactsOf(const std::string& path, Links links) {
    struct stat info {};
    const int result =
        links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        return std::nullopt;
    }
    return FactsFrom(info);
}

std::optional<FileFacts> FactsOf(const FileByteSource& file) {
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &info) != 0) {
        return std::nullopt;
    }
    return FactsFrom(info);
}

bool PathExists(const std::string& path, Links links) {
    return FactsOf(path, links).has_value();
}

bool IsRegularFile(const std::string& path, Links links) {
    const std::optional<FileFacts> facts = FactsOf(path, links);
    return facts && facts->kind == FileKind::Regular;
}

int64_t RegularFileSize(const std::string& path, Links links) {
    const std::optional<FileFacts> facts = FactsOf(path, links);
    return facts && facts->kind == FileKind::Regular ? facts->size : -1;
}

std::optional<std::string> ReadRegularFile(const std::string& path, int64_t maxBytes) {
    OpenDescriptor file{-1};
    // A signal can interrupt the open, which is then tried again. O_NOFOLLOW makes it fail when
    // the last part of the path is a link.
    while ((file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) < 0 &&
           errno == EINTR) {
    }
    if (file.fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // Checked on the descriptor, not the path, so the file measured is the one read even if the
    // path is replaced meanwhile.
    bool ok = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes;
    std::string text(ok ? static_cast<size_t>(info.st_size) : 0, '\0');
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read may return less than asked, so the loop goes on from `done`. A return of 0 before
        // the buffer is full means the file shrank; the result is then nothing, not text padded
        // with zero bytes.
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    return ok ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
    // An empty folder stays empty here, so names below it remain relative to the current folder;
    // "a" becomes "a/".
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    const OpenFolder dir(::opendir(base.empty() ? "." : base.c_str()), ::closedir);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat info {};
        // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test.
        if (name == "." || name == ".." || ::lstat((base + name).c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool CanCreateFileIn(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    // mkstemp writes the chosen name over the X's in place, so the later unlink removes exactly
    // the file it made.
    std::string probe = folder + (folder.back() == '/' ? "" : "/") + ".bl-write-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace platform
