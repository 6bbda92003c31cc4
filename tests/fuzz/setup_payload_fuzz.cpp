// A setup program's payload is read by its stub from the program's own file, which may be
// damaged or made by anyone: any bytes must end in a clear refusal, never a crash, a hang or a
// read beyond the payload. The input is the size the trailer would give the decompressed
// archive (8 bytes, little-endian) followed by the stored payload; its digest is not checked
// here, so that the fuzzer reaches the archive behind it. The same bytes are also read as an
// installation record, which the uninstaller reads from the install folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ByteSource.h"
#include "tools/bl-setup-stub/InstallRecord.h"
#include "tools/bl-setup-stub/PayloadReader.h"
#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    blsetup::InstallRecord::Parse(std::string(reinterpret_cast<const char*>(data), size), error);
    if (size <= 8) {
        return 0;
    }
    blsetup::SetupTrailer trailer;
    for (int i = 7; i >= 0; --i) {
        trailer.archiveSize = (trailer.archiveSize << 8) | data[i];
    }
    trailer.stubSize = 0;
    trailer.payloadOffset = 8;
    trailer.payloadSize = size - 8;
    const platform::MemoryByteSource bytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    blsetup::PayloadReader reader(bytes, trailer);
    blsetup::SetupManifest manifest;
    if (!reader.readManifest(manifest, error)) {
        return 0;
    }
    // What passed the manifest's rules keeps them.
    if (!manifest.checkTree().empty()) {
        std::abort();
    }
    uint64_t seen = 0;
    const auto sink = [&seen](const char*, size_t piece) {
        seen += piece;
        return true;
    };
    for (const blsetup::SetupEntry& entry : manifest.entries) {
        if (entry.type == blsetup::SetupEntry::Type::File && !reader.readFile(entry, sink, error)) {
            return 0;
        }
    }
    if (manifest.icon && !reader.readFile(*manifest.icon, sink, error)) {
        return 0;
    }
    if (reader.finish(error) && seen != manifest.payloadBytes()) {
        std::abort();
    }
    return 0;
}
