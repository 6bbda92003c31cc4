// Reads a setup program's payload: first its digest over the bytes as stored (before anything
// is written), then the archive inside, decompressed as a stream: the manifest and each file's
// bytes in manifest order, each checked against its size and SHA-256.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteSource.h"
#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace blsetup {

// The archive inside the payload: "BLSETUPA", the manifest's length (u32, little-endian), the
// manifest (JSON), then the bytes of every file entry in order and last the icon's.
inline constexpr char kArchiveMagic[] = "BLSETUPA";
inline constexpr size_t kArchiveMagicSize = 8;
inline constexpr uint32_t kMaxManifestSize = 16u * 1024 * 1024;

class PayloadReader {
public:
    PayloadReader(const platform::ByteSource& program, const SetupTrailer& trailer);
    ~PayloadReader();
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;

    // The SHA-256 of the payload as stored against the trailer's.
    bool verifyDigest(std::string& error) const;
    // The archive's manifest (checked by SetupManifest::Parse).
    bool readManifest(SetupManifest& manifest, std::string& error);
    // The next `entry.size` bytes, handed to `sink` in pieces, then checked against the
    // entry's digest. A sink that refuses a piece ends the read with an empty `error` (the sink
    // keeps its own reason).
    using Sink = std::function<bool(const char*, size_t)>;
    bool readFile(const SetupEntry& entry, const Sink& sink, std::string& error);
    // True when the archive ends here, as its size in the trailer says.
    bool finish(std::string& error);

private:
    // Exactly `size` decompressed bytes into `out`; false at a damaged or short stream.
    bool read(char* out, size_t size, std::string& error);

    const platform::ByteSource& program_;
    SetupTrailer trailer_;
    ZSTD_DCtx* context_ = nullptr;
    std::vector<char> input_;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    uint64_t consumed_ = 0;  // payload bytes handed to the decompressor
    uint64_t produced_ = 0;  // archive bytes read so far
    size_t frameLeft_ = 1;   // ZSTD_decompressStream's last hint; 0 at the frame's end
};

}  // namespace blsetup
