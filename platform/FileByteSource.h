// A ByteSource over a file opened read-only; the descriptor is closed with the object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ByteSource.h"

namespace platform {

class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    // Takes over a descriptor opened for reading (closed with the object); a negative one, the
    // result of a failed open, keeps errno as the open error.
    explicit FileByteSource(int openDescriptor);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False when the file could not be opened as a regular file; openError() then holds errno.
    bool isOpen() const { return fd_ >= 0; }
    int openError() const { return openError_; }
    int descriptor() const { return fd_; }

    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t length) const override;

private:
    int fd_ = -1;
    int openError_ = 0;
    uint64_t size_ = 0;
};

}  // namespace platform
