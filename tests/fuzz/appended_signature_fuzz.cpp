// Executables with an appended signature come from download servers: any bytes must give a
// verdict, never a crash or a read outside the buffer, and a parsed trailer must describe
// ranges inside the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/AppendedSignature.h"
#include "platform/ByteSource.h"
#include "platform/SignatureVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::SignatureVerifier verifier({}, false);
    const platform::MemoryByteSource bytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    platform::AppendedSignature trailer;
    if (platform::AppendedSignature::Parse(bytes, trailer).ok()) {
        const uint64_t trailerSize = platform::AppendedSignature::kMagic.size() +
                                     platform::AppendedSignature::kDescriptorSize;
        if (trailer.dataSize() + trailer.signatureSize() + trailerSize != size) {
            std::abort();
        }
    }
    if (verifier.verify(bytes).ok()) {
        std::abort();  // nothing is trusted here
    }
    return 0;
}
