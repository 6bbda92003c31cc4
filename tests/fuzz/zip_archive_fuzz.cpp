// The skin archive reader on arbitrary bytes: opening, listing, reading every item, and finding
// an archive appended to a program must end in a result or a clear failure.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Resources.h"
#include "platform/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::FindAppendedZipStart(bytes);
    auto zip = platform::ZipArchive::OpenFromMemory(bytes);
    if (zip == nullptr) {
        return 0;
    }
    for (const auto& name : zip->ItemNames()) {
        zip->ReadItem(name);
    }
    zip->ReadItem("configure/configure.xml");
    return 0;
}
