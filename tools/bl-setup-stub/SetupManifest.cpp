/*
 * Converts a SetupManifest to JSON and back, and holds the rules that product values, paths, links
 * and the tree must meet. Parse wraps ParseManifest, which checks types as it copies the values
 * out and then hands the result to checkTree for the rules between entries. The Check functions
 * return an empty string for a usable value and otherwise the reason as text. PayloadWriter
 * applies the same path and link checks while collecting, so a rule changed here affects what can
 * be packed as well as what can be read.
 */
#include "tools/bl-setup-stub/SetupManifest.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <sstream>

namespace blsetup {
namespace {

constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxValue = 200;
// The packer's Walk masks modes with the same value; a bit let through there but not here would
// make ReadEntry refuse the manifest.
constexpr uint32_t kModeMask = 0755;

bool HasControl(const std::string& text) {
    // The unsigned type matters: where char is signed, the bytes of non-ASCII UTF-8 letters would
    // be negative and count as control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// These words must stay the same as the ones ReadEntry compares with.
const char* TypeName(SetupEntry::Type type) {
    switch (type) {
        case SetupEntry::Type::Directory:
            return "dir";
        case SetupEntry::Type::Link:
            return "link";
        case SetupEntry::Type::File:
            break;
    }
    return "file";
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Upper-case digits are refused, since digests are compared as text with HexOf's lower-case
// output.
bool IsHexDigest(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Json::Value EntryJson(const SetupEntry& entry) {
    Json::Value value(Json::objectValue);
    value["type"] = TypeName(entry.type);
    value["path"] = entry.path;
    if (entry.type != SetupEntry::Type::Link)
        value["mode"] = entry.mode;
    if (entry.type == SetupEntry::Type::File || entry.path.empty()) {
        value["size"] = Json::UInt64(entry.size);
        value["sha256"] = entry.sha256;
    }
    if (entry.type == SetupEntry::Type::Link)
        value["target"] = entry.target;
    return value;
}

// Reads one entry; `error` names what is wrong.
bool ReadEntry(const Json::Value& value, SetupEntry& entry, std::string& error) {
    // isObject comes first because the other tests ask for members. A missing member reads as null
    // and so fails isString just like a value of the wrong type.
    if (!value.isObject() || !value["type"].isString() || !value["path"].isString()) {
        error = "an entry without a type or path";
        return false;
    }
    const std::string type = value["type"].asString();
    if (type == "dir") {
        entry.type = SetupEntry::Type::Directory;
    } else if (type == "file") {
        entry.type = SetupEntry::Type::File;
    } else if (type == "link") {
        entry.type = SetupEntry::Type::Link;
    } else {
        error = "an entry of unknown type " + type;
        return false;
    }
    entry.path = value["path"].asString();
    if (entry.type != SetupEntry::Type::Link) {
        // isUInt turns away negative numbers, then the mask turns away extra bits: 493 (0755)
        // passes, while 511 (0777) leaves 0022 and is refused.
        if (!value["mode"].isUInt() || (value["mode"].asUInt() & ~kModeMask) != 0) {
            error = "bad mode for " + entry.path;
            return false;
        }
        entry.mode = value["mode"].asUInt();
    }
    if (entry.type == SetupEntry::Type::File) {
        if (!value["size"].isUInt64() || !value["sha256"].isString() ||
            !IsHexDigest(value["sha256"].asString())) {
            error = "bad size or digest for " + entry.path;
            return false;
        }
        entry.size = value["size"].asUInt64();
        entry.sha256 = value["sha256"].asString();
    }
    if (entry.type == SetupEntry::Type::Link) {
        if (!value["target"].isString()) {
            error = "a link without a target: " + entry.path;
            return false;
        }
        entry.target = value["target"].asString();
    }
    return true;
}

}  // namespace

std::string HexOf(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::string SetupManifest::CheckName(const std::string& value) {
    if (value.empty() || value.size() > kMaxValue)
        return "the product name must have 1 to 200 characters";
    if (HasControl(value) || value.find_first_of("/\\{}\"") != std::string::npos)
        return "the product name may not hold control characters, '/', '\\', '{', '}' or '\"'";
    // Empty values were refused above, so front() and back() have a character to read.
    if (value == "." || value == ".." || value.front() == ' ' || value.back() == ' ' ||
        value.front() == '.')
        return "the product name may not start with '.' or a blank, nor end with a blank";
    return "";
}

std::string SetupManifest::CheckVersion(const std::string& value) {
    if (value.empty() || value.size() > 64)
        return "the version must have 1 to 64 characters";
    // Only listed characters pass: "1.2-rc1" is accepted, "1.2 beta" fails on its blank.
    for (char c : value) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+' || c == '~';
        if (!ok)
            return "the version may hold letters, digits and . - + ~ only";
    }
    return "";
}

std::string SetupManifest::CheckPublisher(const std::string& value) {
    if (value.empty() || value.size() > kMaxValue || HasControl(value))
        return "the publisher must have 1 to 200 characters and no control characters";
    return "";
}

std::string SetupManifest::CheckRelativePath(const std::string& path) {
    if (path.empty() || path.size() > kMaxPath)
        return "an empty or overlong path";
    if (path.front() == '/')
        return "an absolute path: " + path;
    if (path.find('\0') != std::string::npos || HasControl(path))
        return "a path with control characters";
    size_t start = 0;
    // The `<=` lets the loop see the empty part behind a final slash: for "a/", start reaches 2,
    // the path's size, and the part "" is refused. For "a/b" the loop ends with start at 4.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponent)
            return "a path with an empty, '.', '..' or overlong part: " + path;
        start = end + 1;
    }
    // Only the first part is compared: "unins000/x" is refused, "bin/unins000" is not.
    const std::string first = path.substr(0, path.find('/'));
    if (first == kUninstallerName || first == kRecordName)
        return "the installer writes " + first + " itself: " + path;
    return "";
}

std::string SetupManifest::CheckLinkTarget(const std::string& linkPath, const std::string& target) {
    if (target.empty() || target.front() == '/' || target.size() > kMaxPath || HasControl(target))
        return "link " + linkPath + " points to an absolute or empty path";
    // Resolved from the link's folder, the target may never climb above the install folder.
    int depth = 0;
    const std::string folder = Parent(linkPath);
    // The depth is the number of folders between the install folder and the link: "a/b" has one
    // slash, so 2.
    if (!folder.empty())
        depth = 1 + static_cast<int>(std::count(folder.begin(), folder.end(), '/'));
    size_t start = 0;
    while (start <= target.size()) {
        const size_t end = std::min(target.find('/', start), target.size());
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            // For the link "a/b/l" the depth starts at 2: "../../x" goes 1, 0, 1 and passes,
            // "../../../x" reaches -1 and is refused. Testing at each step also refuses a target
            // that climbs out and comes back down.
            if (--depth < 0)
                return "link " + linkPath + " points outside the product's folder: " + target;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return "";
}

std::string SetupManifest::checkTree() const {
    if (std::string problem = CheckName(name); !problem.empty())
        return problem;
    if (std::string problem = CheckVersion(version); !problem.empty())
        return problem;
    if (std::string problem = CheckPublisher(publisher); !problem.empty())
        return problem;
    std::set<std::string> directories;
    std::set<std::string> seen;
    bool exeFound = false;
    for (const SetupEntry& entry : entries) {
        if (std::string problem = CheckRelativePath(entry.path); !problem.empty())
            return problem;
        if (!seen.insert(entry.path).second)
            return "the path " + entry.path + " is listed twice";
        const std::string parent = Parent(entry.path);
        // Only Directory entries enter this set, so a parent that is a link or a file is refused
        // like a missing one: after a link "a", the entry "a/f" fails. This is what keeps an entry
        // from being placed through a link.
        if (!parent.empty() && directories.count(parent) == 0)
            return "the folder of " + entry.path + " is not listed before it";
        switch (entry.type) {
            case SetupEntry::Type::Directory:
                directories.insert(entry.path);
                break;
            case SetupEntry::Type::Link:
                if (std::string problem = CheckLinkTarget(entry.path, entry.target);
                    !problem.empty())
                    return problem;
                break;
            case SetupEntry::Type::File:
                // The match is on the exact text and among File entries only, so an `exe` that
                // names a link counts as not found. 0100 is the owner's execute bit.
                if (entry.path == exe) {
                    if ((entry.mode & 0100) == 0)
                        return "the product's executable " + exe + " is not executable";
                    exeFound = true;
                }
                break;
        }
    }
    if (!exeFound)
        return "the product's executable " + exe + " is not one of the files";
    return "";
}

// Sizes before compression. With the 12-byte header and the JSON text they add up to the archive
// size that Write records.
uint64_t SetupManifest::payloadBytes() const {
    uint64_t total = icon ? icon->size : 0;
    for (const SetupEntry& entry : entries)
        total += entry.type == SetupEntry::Type::File ? entry.size : 0;
    return total;
}

std::string SetupManifest::toJson() const {
    Json::Value root(Json::objectValue);
    root["format"] = kFormat;
    root["name"] = name;
    root["version"] = version;
    root["publisher"] = publisher;
    root["exe"] = exe;
    if (icon) {
        Json::Value value = EntryJson(*icon);
        value["width"] = iconWidth;
        value["height"] = iconHeight;
        root["icon"] = value;
    }
    Json::Value list(Json::arrayValue);
    // Write stores the file bytes in this same order and nothing else ties them to their entries,
    // so the list must not be sorted or filtered here.
    for (const SetupEntry& entry : entries)
        list.append(EntryJson(entry));
    root["entries"] = list;
    Json::StreamWriterBuilder builder;
    // An empty indentation leaves out line breaks and padding, which keeps a long entry list
    // small.
    builder["indentation"] = "";
    return Json::writeString(builder, root);
}

namespace {

std::optional<SetupManifest> ParseManifest(const std::string& json, std::string& error) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Nesting beyond 20 levels makes the parser throw, so call this function through Parse, which
    // catches it. toJson nests three levels deep: the root, the list and an entry.
    builder["stackLimit"] = 20;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string parseError;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &parseError) ||
        !root.isObject()) {
        error = "the manifest is not a JSON object";
        return std::nullopt;
    }
    if (!root["format"].isInt() || root["format"].asInt() != SetupManifest::kFormat) {
        error = "the manifest has an unknown format";
        return std::nullopt;
    }
    SetupManifest manifest;
    // Only the type is checked while copying; checkTree judges the contents further down.
    for (auto [field, key] : {std::pair{&manifest.name, "name"},
                              {&manifest.version, "version"},
                              {&manifest.publisher, "publisher"},
                              {&manifest.exe, "exe"}}) {
        if (!root[key].isString()) {
            error = std::string("the manifest has no ") + key;
            return std::nullopt;
        }
        *field = root[key].asString();
    }
    // The icon may be absent, but one that is present must be complete. Its mode is set here
    // instead of read, and its path stays empty.
    if (root.isMember("icon")) {
        const Json::Value& icon = root["icon"];
        SetupEntry entry;
        if (!icon.isObject() || !icon["size"].isUInt64() || !icon["sha256"].isString() ||
            !IsHexDigest(icon["sha256"].asString()) || !icon["width"].isUInt() ||
            !icon["height"].isUInt()) {
            error = "the manifest's icon is malformed";
            return std::nullopt;
        }
        entry.size = icon["size"].asUInt64();
        entry.sha256 = icon["sha256"].asString();
        entry.mode = 0644;
        manifest.icon = entry;
        manifest.iconWidth = icon["width"].asUInt();
        manifest.iconHeight = icon["height"].asUInt();
    }
    // A missing list reads as null and is refused here. An empty array gets past this test but
    // fails in checkTree, where no entry matches the executable.
    const Json::Value& list = root["entries"];
    if (!list.isArray()) {
        error = "the manifest lists no entries";
        return std::nullopt;
    }
    for (const Json::Value& value : list) {
        SetupEntry entry;
        if (!ReadEntry(value, entry, error))
            return std::nullopt;
        manifest.entries.push_back(std::move(entry));
    }
    // This runs last because it needs all values and entries in place. On success it also clears
    // `error`.
    error = manifest.checkTree();
    if (!error.empty())
        return std::nullopt;
    return manifest;
}

}  // namespace

std::optional<SetupManifest> SetupManifest::Parse(const std::string& json, std::string& error) {
    // The JSON library throws on some input (nesting beyond the stack limit, a member asked
    // of a value that is no object): such input is refused like any other.
    try {
        return ParseManifest(json, error);
    } catch (const std::exception&) {
        error = "the manifest is not readable JSON";
        return std::nullopt;
    }
}

}  // namespace blsetup
