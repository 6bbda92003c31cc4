/*
 * Cuts one element at a time off the front of the unread bytes; the views it hands out point into
 * the caller's buffer, which must outlive them.
 */
#include "platform/DerReader.h"

namespace platform {

bool DerReader::next(DerElement& out) {
    if (failed_ || rest_.size() < 2) {
        // Empty input is a normal end, a lone leftover byte a failure, and a failure sticks.
        failed_ = failed_ || !rest_.empty();
        return false;
    }
    const auto byteAt = [this](size_t index) { return static_cast<uint8_t>(rest_[index]); };
    const uint8_t tag = byteAt(0);
    if ((tag & 0x1F) == 0x1F) {  // multi-byte tags never occur in these structures
        failed_ = true;
        return false;
    }
    size_t header = 2;
    uint64_t length = byteAt(1);
    if (length & 0x80) {
        const size_t octets = length & 0x7F;
        // 0x80 is the indefinite form, which DER forbids.
        if (octets == 0 || octets > 4 || rest_.size() < 2 + octets) {
            failed_ = true;
            return false;
        }
        // Big-endian: 82 01 0A has two length octets, so length is 266 and header 4.
        length = 0;
        for (size_t i = 0; i < octets; ++i) {
            length = (length << 8) | byteAt(2 + i);
        }
        header += octets;
    }
    if (length > rest_.size() - header) {
        failed_ = true;
        return false;
    }
    out.tag = tag;
    out.whole = rest_.substr(0, header + length);
    out.value = rest_.substr(header, length);
    rest_.remove_prefix(header + length);
    return true;
}

}  // namespace platform
