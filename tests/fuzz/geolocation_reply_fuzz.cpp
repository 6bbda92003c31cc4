// The geolocation service's reply as the region limit reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/GeolocationReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto code =
        CountryCodeOfGeolocationReply(std::string_view(reinterpret_cast<const char*>(data), size));
    if (code && code->size() > size) {
        __builtin_trap();  // a code cannot be longer than the reply
    }
    return 0;
}
