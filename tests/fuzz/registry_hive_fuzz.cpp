// The hive parser takes whatever lies on disk: any bytes must give a hive or nullopt, and what a
// parsed hive writes must read back to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto hive = platform::RegistryHive::Parse(bytes);
    if (hive) {
        const std::string written = hive->Serialize();
        const auto reread = platform::RegistryHive::Parse(written);
        if (!reread || reread->Serialize() != written) {
            std::abort();
        }
    }
    return 0;
}
