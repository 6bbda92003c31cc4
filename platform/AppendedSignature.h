// A PKCS#7 signature appended to a file the way signed kernel modules carry theirs:
//   data | DER PKCS#7 (detached, over data) | 12-byte descriptor | "~Module signature appended~\n"
// The descriptor holds algorithm, hash, id type (2 = PKCS#7), signer and key-id lengths, three
// padding bytes and the signature length as a big-endian 32-bit number.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ByteSource.h"
#include "platform/TrustResult.h"

namespace platform {

class AppendedSignature {
public:
    static constexpr std::string_view kMagic = "~Module signature appended~\n";
    static constexpr uint64_t kDescriptorSize = 12;
    static constexpr uint8_t kIdTypePkcs7 = 2;
    // The largest signature we read; real ones are a few kilobytes.
    static constexpr uint64_t kMaxSignatureSize = 16u * 1024 * 1024;

    // True when the source ends with the trailer's magic text.
    static bool HasTrailer(const ByteSource& source);

    // Reads the trailer. Valid() on success; otherwise the failure to report (no trailer, a
    // descriptor that is not a PKCS#7 one, or a signature length beyond the file or absurd).
    static TrustResult Parse(const ByteSource& source, AppendedSignature& out);

    // The signed data: the first dataSize() bytes of the file.
    uint64_t dataSize() const { return dataSize_; }
    uint64_t signatureOffset() const { return dataSize_; }
    uint64_t signatureSize() const { return signatureSize_; }

private:
    uint64_t dataSize_ = 0;
    uint64_t signatureSize_ = 0;
};

}  // namespace platform
