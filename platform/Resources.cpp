/*
 * Finds the program's skin archive and icon in memory. FindResource prefers a zip appended to the
 * executable file and falls back to the data linked into the program. The appended zip is located
 * from its end record, read through ReadAppendedZip and cached per executable path under gLock.
 * Callers receive views, not copies, so cached bytes are retired rather than freed.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Text.h"

// Linked in by the skin library of the build (cmake/EmbedSkin.cmake); absent in programs that do
// not link it, in which case the weak references are null.
extern "C" {
extern const unsigned char bl_resource_skin_zip_begin[] __attribute__((weak));
extern const unsigned char bl_resource_skin_zip_end[] __attribute__((weak));
extern const unsigned char bl_resource_icon_begin[] __attribute__((weak));
extern const unsigned char bl_resource_icon_end[] __attribute__((weak));
}

namespace platform {
namespace {

// The end record has 22 fixed bytes and then a comment whose length is a 16-bit field, so it
// starts at most 22 + 65535 = 65557 bytes before the end of the file.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

// Assembles little-endian bytes whatever the machine's own order: 50 4B 05 06 gives 0x06054b50.
// The caller must make sure that at + 3 is inside `bytes`; the casts to unsigned char stop sign
// extension.
std::uint32_t read32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Gives nullopt for symbols that were not linked in and for an empty range, so a view returned
// here has at least one byte.
std::optional<std::string_view> linked(const unsigned char* begin, const unsigned char* end) {
    if (begin == nullptr || end == nullptr || end <= begin) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(begin),
                            static_cast<std::size_t>(end - begin));
}

struct AppendedSkin {
    std::string path;
    std::optional<std::string> bytes;
};

std::mutex gLock;
std::unique_ptr<AppendedSkin> gAppended;  // read once per executable path
// Views handed out stay valid: superseded reads are kept until the process ends.
std::vector<std::unique_ptr<AppendedSkin>> gRetired;

// The lock is held while the file is read, so concurrent first callers cause one read. A failed
// read is cached too and is not retried until the path changes or the cache is reset.
std::optional<std::string_view> appendedSkin() {
    std::lock_guard<std::mutex> guard(gLock);
    const std::string path = ExecutablePath();
    if (!gAppended || gAppended->path != path) {
        auto fresh = std::make_unique<AppendedSkin>();
        fresh->path = path;
        if (!path.empty()) {
            fresh->bytes = ReadAppendedZip(path);
        }
        if (gAppended) {
            // Moving the pointer leaves the AppendedSkin at its address, so views into its bytes
            // survive this and any later growth of the vector.
            gRetired.push_back(std::move(gAppended));
        }
        gAppended = std::move(fresh);
    }
    if (!gAppended->bytes) {
        return std::nullopt;
    }
    return std::string_view(*gAppended->bytes);
}

}  // namespace

std::optional<std::size_t> FindAppendedZipStart(std::string_view bytes) {
    if (bytes.size() < kEndRecordSize) {
        return std::nullopt;
    }
    const std::size_t lowest = bytes.size() > kEndRecordSize + kMaxCommentSize
                                   ? bytes.size() - kEndRecordSize - kMaxCommentSize
                                   : 0;
    // Scans backwards from the last place a whole end record fits. The + 1 is undone by the
    // decrement in the condition: with 100 bytes the first `at` is 78.
    for (std::size_t at = bytes.size() - kEndRecordSize + 1; at-- > lowest;) {
        if (read32(bytes, at) != 0x06054b50) {
            continue;
        }
        const std::uint16_t commentLength = read16(bytes, at + 20);
        if (at + kEndRecordSize + commentLength != bytes.size()) {
            continue;  // a signature inside data or a comment, not the real end record
        }
        const std::uint64_t directorySize = read32(bytes, at + 12);
        const std::uint64_t directoryOffset = read32(bytes, at + 16);
        if (directorySize + directoryOffset > at) {
            return std::nullopt;
        }
        // Offsets in the archive count from its own start. With a 5000-byte program, 900 bytes of
        // entries and a 100-byte directory, the end record is at 6000, so start is 6000 - 1000 =
        // 5000 and the directory is at 5900.
        const std::size_t start = at - static_cast<std::size_t>(directorySize + directoryOffset);
        const std::size_t directoryStart = start + static_cast<std::size_t>(directoryOffset);
        const std::uint16_t entries = read16(bytes, at + 10);
        // An archive without entries has no headers to check, so only its directory size is
        // tested.
        if (entries == 0) {
            return directorySize == 0 ? std::optional<std::size_t>(start) : std::nullopt;
        }
        // The archive must begin with a local header and its directory with a directory entry.
        if (directoryStart + 4 > bytes.size() || read32(bytes, directoryStart) != 0x02014b50 ||
            start + 4 > bytes.size() || read32(bytes, start) != 0x04034b50) {
            return std::nullopt;
        }
        return start;
    }
    return std::nullopt;
}

// Cuts the old archive off before adding the new one, so repeated replacement does not pile
// archives up. A program without one is kept whole.
std::string ReplaceAppendedZip(std::string_view program, std::string_view zip) {
    const std::optional<std::size_t> start = FindAppendedZipStart(program);
    std::string result(program.substr(0, start.value_or(program.size())));
    result.append(zip);
    return result;
}

std::optional<std::string> ReadAppendedZip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        return std::nullopt;
    }
    // Only the tail can hold the end record; read it first and the archive afterwards.
    const std::streamoff tailSize = std::min<std::streamoff>(
        size, static_cast<std::streamoff>(kEndRecordSize + kMaxCommentSize));
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    in.seekg(size - tailSize);
    if (!in.read(tail.data(), tailSize)) {
        return std::nullopt;
    }
    // Locate the end record in the tail, then check the whole archive from its computed start.
    std::size_t endRecord = std::string_view::npos;
    for (std::size_t at = tail.size() >= kEndRecordSize ? tail.size() - kEndRecordSize + 1 : 0;
         at-- > 0;) {
        if (read32(tail, at) == 0x06054b50 &&
            at + kEndRecordSize + read16(tail, at + 20) == tail.size()) {
            endRecord = at;
            break;
        }
    }
    if (endRecord == std::string_view::npos) {
        return std::nullopt;
    }
    // Directory size, directory offset and the end record with its comment add up to the archive's
    // length: 100 + 900 + 22 = 1022. The 64-bit sum cannot wrap, and the check against the file
    // size keeps damaged fields from causing a huge allocation or a negative seek.
    const std::uint64_t span = static_cast<std::uint64_t>(read32(tail, endRecord + 12)) +
                               read32(tail, endRecord + 16) + (tail.size() - endRecord);
    if (span > static_cast<std::uint64_t>(size)) {
        return std::nullopt;
    }
    std::string archive(static_cast<std::size_t>(span), '\0');
    in.seekg(size - static_cast<std::streamoff>(span));
    if (!in.read(archive.data(), static_cast<std::streamsize>(span))) {
        return std::nullopt;
    }
    // Reuses the signature checks on the bytes read; a start other than 0 would mean that they are
    // not exactly one archive.
    const auto start = FindAppendedZipStart(archive);
    if (!start || *start != 0) {
        return std::nullopt;
    }
    return archive;
}

std::optional<std::string_view> FindResource(std::wstring_view type, int id) {
    if (EqualsIgnoreCaseAscii(type, kZipResourceType) && id == kSkinZipResourceId) {
        if (auto appended = appendedSkin()) {
            return appended;
        }
        return linked(bl_resource_skin_zip_begin, bl_resource_skin_zip_end);
    }
    if (EqualsIgnoreCaseAscii(type, kIconResourceType) && id == kIconResourceId) {
        return linked(bl_resource_icon_begin, bl_resource_icon_end);
    }
    return std::nullopt;
}

// Clears only the cache, so the next skin lookup reads the executable again while earlier views
// stay valid.
void ResetResourcesForTesting() {
    std::lock_guard<std::mutex> guard(gLock);
    if (gAppended) {
        gRetired.push_back(std::move(gAppended));
    }
}

}  // namespace platform
