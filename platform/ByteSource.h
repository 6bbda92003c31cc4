// Random access to the bytes of a file or of a buffer, so that signature checks stream large
// packages instead of loading them whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace platform {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when the range is not wholly inside the
    // source or the read fails.
    virtual bool read(uint64_t offset, void* out, size_t length) const = 0;

    // Hands bytes [offset, offset + length) to `sink` in chunks; false when a read fails or
    // the sink refuses a chunk.
    bool feed(uint64_t offset, uint64_t length,
              const std::function<bool(const unsigned char*, size_t)>& sink) const;
};

class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t length) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            return false;
        }
        if (length > 0) {
            std::memcpy(out, bytes_.data() + offset, length);
        }
        return true;
    }

private:
    std::string_view bytes_;
};

}  // namespace platform
