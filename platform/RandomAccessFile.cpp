/*
 * Reads and writes a regular file at given offsets with pread and pwrite, which do not move a
 * shared file position, so threads can use one object without disturbing each other's place. Short
 * transfers and interrupted calls are continued until the request is done, the file ends or an
 * error stops it. Before writing, writeAt asks the WriteRoom set for tests, if there is one.
 */
#include "platform/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform {

namespace {

// Atomic because it is one setting for the whole process, read by whichever thread is writing.
std::atomic<WriteRoom*> testRoom{nullptr};

}  // namespace

void SetWriteRoomForTesting(WriteRoom* room) {
    testRoom = room;
}

std::unique_ptr<RandomAccessFile> RandomAccessFile::OpenOrCreate(const std::string& path) {
    int fd;
    while ((fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) < 0 &&
           errno == EINTR) {
    }
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(fd, path));
}

RandomAccessFile::~RandomAccessFile() {
    close(fd_);
}

size_t RandomAccessFile::writeAt(int64_t offset, const void* data, size_t bytes, int* error) {
    const char* next = static_cast<const char*>(data);
    size_t allowed = bytes;
    int refusal = 0;
    if (WriteRoom* room = testRoom.load()) {
        // If 100 bytes are asked for and 40 admitted, 40 are really written, 40 is returned and
        // the caller's error gets the refusal.
        allowed = std::min(bytes, room->admit(path_, offset, bytes, refusal));
    }
    size_t written = 0;
    while (written < allowed) {
        const ssize_t n = pwrite(fd_, next + written, allowed - written, offset + written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, or the loop could spin without progress.
        if (n <= 0) {
            refusal = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (written < bytes && error != nullptr) {
        *error = refusal != 0 ? refusal : EIO;
    }
    return written;
}

size_t RandomAccessFile::readAt(int64_t offset, void* data, size_t bytes) const {
    char* next = static_cast<char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd_, next + done, bytes - done, offset + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool RandomAccessFile::sync() {
    return fdatasync(fd_) == 0;
}

int64_t RandomAccessFile::size() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool RandomAccessFile::extendTo(int64_t length) {
    const int64_t current = size();
    if (current < 0) {
        return false;
    }
    // ftruncate sets the length in both directions, so a file that is already long enough is left
    // alone.
    return current >= length || ftruncate(fd_, length) == 0;
}

}  // namespace platform
