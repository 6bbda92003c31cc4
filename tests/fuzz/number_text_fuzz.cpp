// Language texts with number fields: any text formats without reading beyond its one value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Text.h"
#include "src/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring format =
        platform::Widen(std::string(reinterpret_cast<const char*>(data), size));
    FormatNumberText(format, 1234.5678);
    FormatNumberText(format, -1e308);
    return 0;
}
