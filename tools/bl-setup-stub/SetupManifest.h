// What a setup program installs: the product's values and its folder tree, in the order the
// payload carries the files. It is the first thing in the payload (JSON) and outside input for
// the stub: Parse checks every rule the extraction relies on, so that no entry can leave the
// install folder or pass through a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace blsetup {

struct SetupEntry {
    enum class Type { Directory, File, Link };
    Type type = Type::File;
    std::string path;    // relative, '/'-separated, no "." or ".." parts
    uint32_t mode = 0;   // permission bits (0755 at most)
    uint64_t size = 0;   // files
    std::string sha256;  // files: lower-case hex
    std::string target;  // links: relative, staying inside the folder
};

struct SetupManifest {
    static constexpr int kFormat = 1;
    // Names the installer writes into the install folder itself.
    static constexpr const char* kUninstallerName = "unins000";
    static constexpr const char* kRecordName = "unins000.dat";

    std::string name;  // product name: the downloader's Software_name
    std::string version;
    std::string publisher;
    std::string exe;                 // path of the product's executable, one of the file entries
    std::optional<SetupEntry> icon;  // a PNG; path "" (size and digest only)
    uint32_t iconWidth = 0;
    uint32_t iconHeight = 0;
    std::vector<SetupEntry> entries;

    std::string toJson() const;
    // Parses and checks the manifest; nullopt with `error` when any rule is broken.
    static std::optional<SetupManifest> Parse(const std::string& json, std::string& error);

    // The rules for the product's values, shared with the packer: "" when `value` is usable,
    // else why not.
    static std::string CheckName(const std::string& value);
    static std::string CheckVersion(const std::string& value);
    static std::string CheckPublisher(const std::string& value);
    // A relative entry path: "" when usable.
    static std::string CheckRelativePath(const std::string& path);
    // A link's target, from the link at `linkPath`: "" when it stays inside the folder.
    static std::string CheckLinkTarget(const std::string& linkPath, const std::string& target);
    // Every entry's rules, the parents and the executable: "" when the tree is usable.
    std::string checkTree() const;

    // The sum of the file sizes (and the icon's).
    uint64_t payloadBytes() const;
};

// Lower-case hex of bytes.
std::string HexOf(const unsigned char* bytes, size_t size);

}  // namespace blsetup
