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

    // Writes `bytes` at `offset`; returns how many were written (fewer only on an error, whose
    // errno goes to `error` when it is given).
    size_t writeAt(int64_t offset, const void* data, size_t bytes, int* error = nullptr);
    // Reads up to `bytes` at `offset`; returns how many were read (fewer at the end of the file
    // or on an error).
    size_t readAt(int64_t offset, void* data, size_t bytes) const;
    // Flushes written data to the storage device.
    bool sync();
    // Current size, or -1.
    int64_t size() const;
    // Grows the file to `length` (a hole, no data written) when it is shorter.
    bool extendTo(int64_t length);

private:
    RandomAccessFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// The volume as the writes of a RandomAccessFile meet it. Tests replace it to play a volume
// that fills up; the machine's volumes need no stand-in.
class WriteRoom {
public:
    virtual ~WriteRoom() = default;
    // How many of `bytes` at `offset` the volume of `path` takes; when fewer, `error` receives
    // the errno the write fails with.
    virtual size_t admit(const std::string& path, int64_t offset, size_t bytes, int& error) = 0;
};

// Replaces the volume's room for every RandomAccessFile (the caller keeps ownership); nullptr
// restores the machine's volumes.
void SetWriteRoomForTesting(WriteRoom* room);

}  // namespace platform
