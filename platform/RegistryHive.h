// One hive of the registry store in memory: a tree of keys with REG_SZ and REG_MULTI_SZ values,
// and its file form. Key and value names are compared without regard to (ASCII) case; a key
// keeps the spelling it was first created with.
//
// File form (UTF-8, one record per line, fields separated by TAB):
//   bl-registry-hive 1
//   k <path>                                  a key, path parts joined by '\'
//   v <name> sz <text>                        a REG_SZ value of the key above
//   v <name> multi <string> <string> ...      a REG_MULTI_SZ value (any number of strings)
//   end <number of k and v records> <FNV-1a 64 of every byte before this line, 16 hex digits>
// '%', TAB, CR, LF and NUL inside a field are written as %25, %09, %0D, %0A and %00. The end
// record makes a truncated or damaged file detectable.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/RegistryTypes.h"

namespace platform {

class RegistryHive {
public:
    struct Key {
        std::wstring name;                                      // as first written
        std::vector<std::pair<std::wstring, RegValue>> values;  // in the order first written
        std::map<std::wstring, std::unique_ptr<Key>> children;  // by case-folded name

        const RegValue* findValue(std::wstring_view valueName) const;
        // Sets or replaces; a replaced value keeps its place and its name's spelling.
        void setValue(std::wstring_view valueName, RegValue value);
        bool removeValue(std::wstring_view valueName);
    };

    RegistryHive();

    // The hive of a file's bytes; nullopt when the bytes are not a complete, intact hive file.
    static std::optional<RegistryHive> Parse(std::string_view bytes);
    std::string Serialize() const;

    // The keys a freshly set-up system has, which the program opens without creating them.
    static RegistryHive Fresh(RegHive hive);

    // The path's parts: split at '\', empty parts dropped ("" is the hive's root key).
    static std::vector<std::wstring> SplitPath(std::wstring_view path);

    const Key* find(std::wstring_view path) const;
    Key* find(std::wstring_view path);
    // Finds or creates the key and every missing key above it.
    Key& create(std::wstring_view path);
    // Removes the key with everything below it; false when it does not exist. The root key
    // cannot be removed.
    bool remove(std::wstring_view path);

    const Key& root() const { return *root_; }

private:
    std::unique_ptr<Key> root_;
};

}  // namespace platform
