// PE images come from download servers: any bytes must give a verdict, never a crash, a hang or
// a read outside the buffer. A parsed image's digest and signature table must be readable too.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ByteSource.h"
#include "platform/PeImage.h"
#include "platform/SignatureVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::SignatureVerifier verifier({}, false);
    const platform::MemoryByteSource bytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    platform::PeImage image;
    if (platform::PeImage::Parse(bytes, image).ok()) {
        std::string digest;
        if (!image.digest(bytes, EVP_sha256(), digest) || digest.size() != 32) {
            std::abort();  // every range of a parsed image lies inside the file
        }
        std::string der;
        image.readSignature(bytes, der);
    }
    if (verifier.verify(bytes).ok()) {
        std::abort();  // nothing is trusted here
    }
    return 0;
}
