// MD5 digests as the program writes and compares them: lower-case hex text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The MD5 of `bytes`; "" when the digest cannot be computed.
std::string Md5Hex(std::string_view bytes);

// Two lower-case hex digits per byte of a finished digest.
std::string LowerHex(const unsigned char* bytes, size_t size);

}  // namespace platform
