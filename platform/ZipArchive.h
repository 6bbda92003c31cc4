// A read-only zip archive held in memory (the skin archive). Item names are matched ignoring
// ASCII case, and '\' in a requested name counts as '/', so "skin\anima\1.png" finds
// "skin/anima/1.png". A missing, empty, truncated or corrupt archive fails to open with a reason;
// an item that cannot be inflated or fails its checksum fails to read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace platform {

class ZipArchive {
public:
    // Items larger than this are refused: the skin holds layouts and pictures, and a forged
    // size must not make the reader allocate without bound.
    static constexpr std::uint64_t kMaxItemSize = 64ull * 1024 * 1024;

    // Opens a copy of `bytes`; nullptr and a reason in `error` when it is not a readable zip.
    static std::unique_ptr<ZipArchive> OpenFromMemory(std::string_view bytes,
                                                      std::string* error = nullptr);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool Contains(std::string_view name) const;
    // The uncompressed content of the item, or nullopt (reason in `error`).
    std::optional<std::string> ReadItem(std::string_view name, std::string* error = nullptr) const;
    // Names of the file items (folders left out), in archive order.
    std::vector<std::string> ItemNames() const;

private:
    ZipArchive() = default;
    static std::string normalise(std::string_view name);

    std::string bytes_;
    zip* archive_ = nullptr;
    std::map<std::string, std::uint64_t> index_;  // normalised name -> entry
    std::vector<std::string> names_;
    mutable std::mutex lock_;  // libzip handles are not safe for concurrent reads
};

}  // namespace platform
