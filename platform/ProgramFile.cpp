/*
 * Opens a program file and keeps it as a descriptor, so later steps act on the opened file and not
 * on its name. Open takes a path as it stands, while OpenInside walks a relative path below a
 * folder one part at a time. Both end in Adopt, which keeps the descriptor only if the byte source
 * accepts it. Failures give null and an errno value.
 */
#include "platform/ProgramFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// O_NONBLOCK: a fifo in the program's place must not hang the open; reads of a regular file
// never wait anyway.
constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
// O_NOFOLLOW covers only the last part of a path, which is why OpenInside opens each folder by
// itself.
constexpr int kFolderFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY;

}  // namespace

std::unique_ptr<ProgramFile> ProgramFile::Adopt(std::string path, int descriptor, int* error) {
    if (descriptor < 0) {  // the open failed
        if (error != nullptr) {
            *error = errno;
        }
        return nullptr;
    }
    std::unique_ptr<ProgramFile> file(new ProgramFile(std::move(path), descriptor));
    if (file->bytes_.isOpen()) {
        return file;
    }
    if (error != nullptr) {
        *error = file->bytes_.openError();
    }
    return nullptr;
}

// fchmod asks for ownership of the file, not for a writable descriptor, so the read-only open is
// enough.
bool ProgramFile::makeRunnableByOwnerOnly() const {
    return ::fchmod(descriptor(), 0700) == 0;
}

std::unique_ptr<ProgramFile> ProgramFile::Open(const std::string& path, int* error) {
    return Adopt(path, ::open(path.c_str(), kFileFlags), error);
}

std::unique_ptr<ProgramFile> ProgramFile::OpenInside(const std::string& folder,
                                                     const std::string& relative, int* error) {
    const auto fail = [error](int code) -> std::unique_ptr<ProgramFile> {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return fail(errno);
    }
    size_t start = 0;
    while (true) {
        const size_t slash = relative.find('/', start);
        const std::string part =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // With "bin/tool", "bin" is opened as a folder and "tool" as the file; "/tool", "bin/" and
        // an empty text each give an empty part and so EINVAL.
        if (part.empty() || part == "." || part == "..") {
            ::close(dir);
            return fail(EINVAL);
        }
        const bool last = slash == std::string::npos;
        const int next = ::openat(dir, part.c_str(), last ? kFileFlags : kFolderFlags);
        // Saved at once, because close may overwrite errno.
        const int openError = errno;
        ::close(dir);
        if (next < 0) {
            return fail(openError);
        }
        if (last) {
            std::string path = folder;
            if (path.empty() || path.back() != '/') {
                path += '/';
            }
            return Adopt(path + relative, next, error);
        }
        dir = next;
        start = slash + 1;
    }
}

}  // namespace platform
