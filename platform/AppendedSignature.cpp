/*
 * Finds and checks an appended signature from the end of the file backwards: magic text,
 * descriptor, then the signature length, from which the data's extent follows. Only these few
 * trailing bytes are read, and the PKCS#7 content is not examined here. `out` is written only
 * after every check has passed, so a failed Parse leaves it unchanged.
 */
#include "platform/AppendedSignature.h"

#include <string>

namespace platform {

bool AppendedSignature::HasTrailer(const ByteSource& source) {
    // Checked first because the unsigned subtraction below would wrap around for a shorter file.
    if (source.size() < kMagic.size()) {
        return false;
    }
    std::string tail(kMagic.size(), '\0');
    return source.read(source.size() - kMagic.size(), tail.data(), tail.size()) && tail == kMagic;
}

TrustResult AppendedSignature::Parse(const ByteSource& source, AppendedSignature& out) {
    if (!HasTrailer(source)) {
        return TrustResult::NoSignature(trust_codes::kNoSignature);
    }
    const uint64_t trailer = kMagic.size() + kDescriptorSize;
    uint8_t descriptor[kDescriptorSize];
    if (source.size() < trailer ||
        !source.read(source.size() - trailer, descriptor, sizeof descriptor)) {
        return TrustResult::NoSignature(trust_codes::kFileError);
    }
    // For PKCS#7 every field but the id type and the length stays zero: the signer and the
    // key are named inside the signature itself.
    const bool pkcs7Form = descriptor[2] == kIdTypePkcs7 && descriptor[0] == 0 &&
                           descriptor[1] == 0 && descriptor[3] == 0 && descriptor[4] == 0 &&
                           descriptor[5] == 0 && descriptor[6] == 0 && descriptor[7] == 0;
    if (!pkcs7Form) {
        return TrustResult::NoSignature(trust_codes::kSubjectFormUnknown);
    }
    const uint64_t length = (uint64_t{descriptor[8]} << 24) | (uint64_t{descriptor[9]} << 16) |
                            (uint64_t{descriptor[10]} << 8) | uint64_t{descriptor[11]};
    // The size check above keeps the subtraction from wrapping. In a 10000-byte file the trailer
    // takes 40 bytes, so a length of 1324 leaves 8636 bytes of data, and a length above 9960 is
    // refused.
    if (length == 0 || length > kMaxSignatureSize || length > source.size() - trailer) {
        return TrustResult::NoSignature(trust_codes::kFileError);
    }
    out.signatureSize_ = length;
    out.dataSize_ = source.size() - trailer - length;
    return TrustResult::Valid();
}

}  // namespace platform
