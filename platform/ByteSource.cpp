/*
 * Streams a byte range through one buffer of at most 64 KiB, whatever the range's length. A range
 * of 150000 bytes reaches the sink as 65536, 65536 and 18928 bytes; an empty range succeeds
 * without calling it.
 */
#include "platform/ByteSource.h"

#include <algorithm>
#include <vector>

namespace platform {

bool ByteSource::feed(uint64_t offset, uint64_t length,
                      const std::function<bool(const unsigned char*, size_t)>& sink) const {
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(length, 64 * 1024)));
    while (length > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        if (!read(offset, buffer.data(), chunk) || !sink(buffer.data(), chunk)) {
            return false;
        }
        offset += chunk;
        length -= chunk;
    }
    return true;
}

}  // namespace platform
