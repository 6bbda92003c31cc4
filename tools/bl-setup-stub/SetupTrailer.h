// Where a setup program keeps its payload. A setup program is our stub executable followed by
// the compressed payload and a fixed-size trailer, then (once signed) an appended signature:
//
//   stub | zeros | payload (one zstd frame) | trailer | [signature | descriptor | magic]
//
// The zeros bring a small product's setup program to the 1 MiB the downloader expects of a
// package. The trailer (80 bytes, numbers little-endian): the stub's size (u64), payload
// offset (u64), payload size (u64),
// size of the payload once decompressed (u64), SHA-256 of the payload as stored (32 bytes) and
// the magic "BL-SETUP-PAYLD1\n". An installed uninstaller is the stub followed by the 16 bytes
// "BL-SETUP-UNINS1\n" alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ByteSource.h"

namespace blsetup {

struct SetupTrailer {
    static constexpr std::string_view kMagic = "BL-SETUP-PAYLD1\n";
    static constexpr std::string_view kUninstallerMagic = "BL-SETUP-UNINS1\n";
    static constexpr uint64_t kSize = 4 * 8 + 32 + 16;

    uint64_t stubSize = 0;
    uint64_t payloadOffset = 0;
    uint64_t payloadSize = 0;
    uint64_t archiveSize = 0;
    std::array<unsigned char, 32> payloadSha256{};

    std::string encode() const;

    // What the end of a program's signed bytes (its first `dataSize` bytes) says it is.
    enum class Kind { Setup, Uninstaller, Neither };
    struct Found;
    static Found Find(const platform::ByteSource& program, uint64_t dataSize);
};

struct SetupTrailer::Found {
    Kind kind = Kind::Neither;
    SetupTrailer trailer;   // for Kind::Setup
    uint64_t stubSize = 0;  // the stub's own bytes, without the zeros after it
    std::string problem;    // for Kind::Neither: why
};

// The bytes of a program that its appended signature covers (all of them when unsigned).
// False when a signature trailer is there but unreadable.
bool SignedDataSize(const platform::ByteSource& program, uint64_t& dataSize, std::string& problem);

}  // namespace blsetup
