/*
 * Keeps a tree of registry keys with named values and turns it into a text and back. Paths are
 * split at backslashes, and names are matched by their folded form while the stored spelling is
 * kept. Serialize writes a header, a line for each recorded key and value, and an end line with a
 * count and a checksum. Parse reads that form strictly and gives no hive at all if a part of it is
 * off. Fresh builds a starting tree with a few keys and values.
 */
#include "platform/RegistryHive.h"

#include <cstdint>
#include <set>

#include "platform/Text.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "bl-registry-hive 1\n";

// Name matching below goes through this one function; Parse also relies on it keeping the length
// of its input.
std::wstring fold(std::wstring_view name) {
    return ToLowerAscii(name);
}

// FNV-1a in 64 bits: each byte is mixed in before the multiplication. The unsigned char keeps
// bytes above 127 from being sign-extended into the upper bits of the hash.
uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Highest digit first and 16 digits wide whatever the value, since Parse compares the text itself:
// 0x1F gives 000000000000001f.
std::string hex16(uint64_t value) {
    std::string text(16, '0');
    for (int i = 0; i < 16; ++i) {
        text[static_cast<size_t>(i)] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    }
    return text;
}

// Tabs and newlines separate fields and records, so they may not stand raw inside a field, and '%'
// marks an escape, so it must be escaped too. The name "50%" followed by a tab becomes 50%25%09.
// The bytes of a multi-byte UTF-8 character are all above 127 and pass through unchanged.
std::string escape(std::wstring_view text) {
    std::string out;
    for (const char c : WideToUtf8(text)) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '\t':
                out += "%09";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            case '\0':
                out += "%00";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes escape byte by byte and converts to wide text only at the end, since one character may
// span several bytes.
std::optional<std::wstring> unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out.push_back(field[i]);
            continue;
        }
        // For "%4" i + 2 equals the size and the field is refused; "%41" just fits.
        if (i + 2 >= field.size()) {
            return std::nullopt;  // a '%' needs two hex digits
        }
        const int high = hexDigit(field[i + 1]);
        const int low = hexDigit(field[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return Utf8ToWide(out);
}

// Keeps empty fields and returns at least one, so Parse can read fields[0] even for an empty line.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::wstring joinPath(const std::wstring& parent, const std::wstring& name) {
    return parent.empty() ? name : parent + L"\\" + name;
}

// Writes a key, then its values, then its children, because Parse gives a value to the latest key
// line. The root gets a line, with an empty path, only when it has values to carry; a key below it
// gets one even when empty, or it would be lost.
void serializeKey(const RegistryHive::Key& key, const std::wstring& path, bool isRoot,
                  std::string& out, size_t& records) {
    if (!isRoot || !key.values.empty()) {
        out += "k\t" + escape(path) + "\n";
        ++records;
    }
    for (const auto& [name, value] : key.values) {
        out += "v\t" + escape(name);
        if (value.type == RegType::String) {
            out += "\tsz\t" + escape(value.text);
        } else {
            // Each item is a field of its own, so a list without items ("multi" alone) and a list
            // with one empty item ("multi" and a tab) stay different.
            out += "\tmulti";
            for (const auto& item : value.strings) {
                out += "\t" + escape(item);
            }
        }
        out += "\n";
        ++records;
    }
    for (const auto& [folded, child] : key.children) {
        serializeKey(*child, joinPath(path, child->name), false, out, records);
    }
}

}  // namespace

const char* RegHiveShortName(RegHive hive) {
    return hive == RegHive::LocalMachine ? "HKLM" : "HKCU";
}

// Null when no name matches. The result points at the stored value and must not be used once that
// value is removed.
const RegValue* RegistryHive::Key::findValue(std::wstring_view valueName) const {
    const std::wstring wanted = fold(valueName);
    for (const auto& [name, value] : values) {
        if (fold(name) == wanted) {
            return &value;
        }
    }
    return nullptr;
}

// Replacing keeps the first spelling and the position: setting "PATH" over "Path" changes the
// value and leaves the name "Path".
void RegistryHive::Key::setValue(std::wstring_view valueName, RegValue value) {
    const std::wstring wanted = fold(valueName);
    for (auto& [name, existing] : values) {
        if (fold(name) == wanted) {
            existing = std::move(value);
            return;
        }
    }
    values.emplace_back(std::wstring(valueName), std::move(value));
}

bool RegistryHive::Key::removeValue(std::wstring_view valueName) {
    const std::wstring wanted = fold(valueName);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (fold(it->first) == wanted) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

RegistryHive::RegistryHive() : root_(std::make_unique<Key>()) {}

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference. An
// empty path gives no parts, which find and create take as the root.
std::vector<std::wstring> RegistryHive::SplitPath(std::wstring_view path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

const RegistryHive::Key* RegistryHive::find(std::wstring_view path) const {
    const Key* key = root_.get();
    for (const auto& part : SplitPath(path)) {
        const auto it = key->children.find(fold(part));
        if (it == key->children.end()) {
            return nullptr;
        }
        key = it->second.get();
    }
    return key;
}

RegistryHive::Key* RegistryHive::find(std::wstring_view path) {
    // std::as_const picks the const overload; without it this method would call itself. Dropping
    // const again is sound because the keys are not const objects.
    return const_cast<Key*>(std::as_const(*this).find(path));
}

RegistryHive::Key& RegistryHive::create(std::wstring_view path) {
    Key* key = root_.get();
    for (const auto& part : SplitPath(path)) {
        // For a new name operator[] adds an empty slot, which is filled at once; an existing key
        // keeps the spelling it was created with.
        auto& slot = key->children[fold(part)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = part;
        }
        key = slot.get();
    }
    return *key;
}

bool RegistryHive::remove(std::wstring_view path) {
    auto parts = SplitPath(path);
    if (parts.empty()) {
        // The root has no parent to be erased from, so it cannot be removed.
        return false;
    }
    const std::wstring last = fold(parts.back());
    parts.pop_back();
    Key* parent = root_.get();
    for (const auto& part : parts) {
        const auto it = parent->children.find(fold(part));
        if (it == parent->children.end()) {
            return false;
        }
        parent = it->second.get();
    }
    // The key goes with its whole subtree, so pointers and references into it that came from find
    // or create must no longer be used.
    return parent->children.erase(last) > 0;
}

std::string RegistryHive::Serialize() const {
    std::string out(kHeader);
    size_t records = 0;
    serializeKey(*root_, L"", true, out, records);
    // The checksum covers everything written so far, header included, but not the end line itself;
    // Parse hashes the same range.
    out += "end\t" + std::to_string(records) + "\t" + hex16(fnv1a64(out)) + "\n";
    return out;
}

std::optional<RegistryHive> RegistryHive::Parse(std::string_view bytes) {
    if (bytes.substr(0, kHeader.size()) != kHeader) {
        return std::nullopt;
    }
    RegistryHive hive;
    Key* current = nullptr;
    std::set<std::wstring> declared;  // folded paths of the k records seen
    size_t records = 0;
    size_t position = kHeader.size();
    while (position < bytes.size()) {
        const size_t newline = bytes.find('\n', position);
        if (newline == std::string_view::npos) {
            return std::nullopt;  // every record ends with a newline; this one was cut off
        }
        const std::string_view line = bytes.substr(position, newline - position);
        const auto fields = splitFields(line);
        if (fields[0] == "end") {
            // Nothing may follow the end line.
            if (fields.size() != 3 || newline + 1 != bytes.size()) {
                return std::nullopt;
            }
            // Compared as text, so a count written as "007" does not pass for 7.
            if (fields[1] != std::to_string(records)) {
                return std::nullopt;
            }
            if (fields[2] != hex16(fnv1a64(bytes.substr(0, position)))) {
                return std::nullopt;
            }
            return hive;
        }
        ++records;
        if (fields[0] == "k") {
            if (fields.size() != 2) {
                return std::nullopt;
            }
            const auto path = unescape(fields[1]);
            if (!path) {
                return std::nullopt;
            }
            std::wstring folded;
            for (const auto& part : SplitPath(*path)) {
                folded = joinPath(folded, fold(part));
            }
            // Rebuilding the path from its parts drops surplus backslashes, so a different length
            // reveals an empty part: A, two backslashes and B are 4 characters, the folded form 3.
            // Parents that create adds by itself are not in the set, so a line of their own may
            // still follow.
            if (!declared.insert(folded).second || folded.size() != path->size()) {
                return std::nullopt;  // a key twice, or a path with empty parts
            }
            current = &hive.create(*path);
        } else if (fields[0] == "v") {
            if (current == nullptr || fields.size() < 3) {
                return std::nullopt;
            }
            const auto name = unescape(fields[1]);
            // Names are compared folded, so "Path" and "PATH" in one key are refused. With
            // duplicates ruled out here, the value can be appended below without setValue.
            if (!name || current->findValue(*name) != nullptr) {
                return std::nullopt;
            }
            RegValue value;
            if (fields[2] == "sz") {
                if (fields.size() != 4) {
                    return std::nullopt;
                }
                auto text = unescape(fields[3]);
                if (!text) {
                    return std::nullopt;
                }
                value = RegValue::String(std::move(*text));
            } else if (fields[2] == "multi") {
                value.type = RegType::MultiString;
                for (size_t i = 3; i < fields.size(); ++i) {
                    auto item = unescape(fields[i]);
                    if (!item) {
                        return std::nullopt;
                    }
                    value.strings.push_back(std::move(*item));
                }
            } else {
                return std::nullopt;
            }
            current->values.emplace_back(*name, std::move(value));
        } else {
            return std::nullopt;
        }
        position = newline + 1;
    }
    return std::nullopt;  // no end record: the file was cut short
}

RegistryHive RegistryHive::Fresh(RegHive which) {
    RegistryHive hive;
    if (which == RegHive::LocalMachine) {
        // create also makes the parents, so this call alone yields five keys, from SOFTWARE down
        // to Uninstall, and the next one reuses the first of them.
        hive.create(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
        hive.create(L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
        hive.create(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager");
        for (const wchar_t* path :
             {L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
              L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion"}) {
            Key& version = hive.create(path);
            // A build below the threshold of the newest system generation: the OS name then
            // comes from the platform's own facts.
            version.setValue(L"CurrentBuild", RegValue::String(L"19045"));
            version.setValue(L"CurrentBuildNumber", RegValue::String(L"19045"));
        }
    } else {
        hive.create(L"Software");
        hive.create(L"Software\\Microsoft\\Windows\\CurrentVersion");
    }
    return hive;
}

}  // namespace platform
