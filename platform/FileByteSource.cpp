/*
 * Serves reads at given offsets from a regular file, whose size is taken once at opening and
 * bounds every later read.
 */
#include "platform/FileByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileByteSource::FileByteSource(const std::string& path)
    : FileByteSource(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

FileByteSource::FileByteSource(int openDescriptor) : fd_(openDescriptor) {
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        openError_ = errno;
    } else if (!S_ISREG(info.st_mode)) {
        openError_ = EISDIR;  // a folder or a device cannot carry a signature
    }
    if (openError_ != 0) {
        ::close(fd_);
        // Marks the source as closed, so read() refuses and the destructor does not close the
        // descriptor again.
        fd_ = -1;
        return;
    }
    size_ = static_cast<uint64_t>(info.st_size);
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileByteSource::read(uint64_t offset, void* out, size_t length) const {
    // Testing the offset first keeps the subtraction from wrapping, and offset + length is never
    // formed, so it cannot overflow.
    if (fd_ < 0 || offset > size_ || length > size_ - offset) {
        return false;
    }
    auto* cursor = static_cast<char*>(out);
    while (length > 0) {
        // pread leaves the descriptor's own position alone, so reads do not depend on each other's
        // order.
        const ssize_t got = ::pread(fd_, cursor, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file has become shorter since it was opened; `out` may then be partly
        // filled.
        if (got <= 0) {
            return false;
        }
        cursor += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace platform
