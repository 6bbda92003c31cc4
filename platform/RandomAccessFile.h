// A file written at explicit offsets by several threads (the package file of a download).
// Writes go straight to the kernel (no user-space buffer), so what a write returned as written
// survives the end of the process; sync() also makes it survive a crash of the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class RandomAccessFile {
public:
    // Opens an existing file for update without truncating it, or creates it empty. Null when
    // neither works, and for anything but a regular file: a symbolic link is not followed.
    static std::unique_ptr<RandomAccessFile> OpenOrCreate(const std::string& path);
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // Writes `bytes` at `offset`; returns how many were written (fewer only on an error).
    size_t writeAt(int64_t offset, const void* data, size_t bytes);
    // Flushes written data to the storage device.
    bool sync();
    // Current size, or -1.
    int64_t size() const;
    // Grows the file to `length` (a hole, no data written) when it is shorter.
    bool extendTo(int64_t length);

private:
    explicit RandomAccessFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform
