// Walks a sequence of DER elements (tag, definite length, value) without copying. Only what
// signature structures need: one-byte tags and lengths of up to four octets.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct DerElement {
    uint8_t tag = 0;
    std::string_view whole;  // tag, length and value
    std::string_view value;
};

class DerReader {
public:
    explicit DerReader(std::string_view bytes) : rest_(bytes) {}

    // The next element; false at the end or when the encoding is malformed (then failed()).
    bool next(DerElement& out);
    bool atEnd() const { return rest_.empty(); }
    bool failed() const { return failed_; }

    static constexpr uint8_t kSequence = 0x30;
    static constexpr uint8_t kOctetString = 0x04;
    static constexpr uint8_t kObjectId = 0x06;

private:
    std::string_view rest_;
    bool failed_ = false;
};

}  // namespace platform
