/*
 * Turns a byte buffer into MD5 text in two steps: OpenSSL computes the raw digest, then LowerHex
 * spells it out.
 */
#include "platform/Md5.h"

#include <openssl/evp.h>

namespace platform {

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return {};
    }
    return LowerHex(digest, length);
}

std::string LowerHex(const unsigned char* bytes, size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high four bits come first, so the byte 0x3A becomes "3a".
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    return hex;
}

}  // namespace platform
