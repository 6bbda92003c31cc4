// The registry store: the hives HKLM and HKCU kept as files "HKLM.hive" and "HKCU.hive" under a
// root folder. The root is the environment variable BL_REGISTRY_DIR when it is set, otherwise
// $XDG_DATA_HOME/bl-downloader/registry (default $HOME/.local/share/bl-downloader/registry).
//
// Every operation reads the hive file afresh, so other processes' changes are seen at once.
// Every change is a read-modify-write under an exclusive lock on "<hive>.lock" that ends with an
// atomic rename, so concurrent writers in any number of processes lose nothing and readers never
// see half a file. A missing hive reads as a freshly set-up system (RegistryHive::Fresh).
//
// A damaged hive file is never replaced: it is copied aside once as "<hive>.corrupt-<UTC stamp>",
// logged, and left in place; reads then find nothing and changes fail with kRegBadDatabase until
// someone repairs or removes the file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/RegistryHive.h"
#include "platform/RegistryTypes.h"

namespace platform {

// An opened key: the hive and the key's path in it.
struct RegKey {
    RegHive hive = RegHive::CurrentUser;
    std::wstring path;
};

class RegistryStore {
public:
    explicit RegistryStore(std::string rootDir);

    // The store of the current environment (BL_REGISTRY_DIR or the per-user default).
    static RegistryStore Default();
    // The root folder Default() uses; empty when neither the variable nor a home folder is known.
    static std::string DefaultRoot();

    const std::string& rootDir() const { return rootDir_; }
    std::string hivePath(RegHive hive) const;

    // kRegNotFound when the key does not exist.
    long openKey(RegHive hive, std::wstring_view path, RegKey* key) const;
    // Opens the key, creating it and every missing key above it.
    long createKey(RegHive hive, std::wstring_view path, RegKey* key) const;
    // Removes the key with all its subkeys and values.
    long deleteKey(RegHive hive, std::wstring_view path) const;

    long queryValue(const RegKey& key, std::wstring_view name, RegValue* value) const;
    // A REG_SZ value: kRegUnsupportedType when the value has another type.
    long queryString(const RegKey& key, std::wstring_view name, std::wstring* text) const;
    // kRegKeyDeleted when the key no longer exists.
    long setValue(const RegKey& key, std::wstring_view name, const RegValue& value) const;
    long deleteValue(const RegKey& key, std::wstring_view name) const;

    // The names of the key's subkeys (in case-insensitive order) and its values (in the order
    // they were first written).
    long enumKeys(const RegKey& key, std::vector<std::wstring>* names) const;
    long enumValues(const RegKey& key,
                    std::vector<std::pair<std::wstring, RegValue>>* values) const;

    // True when the hive file exists but is not an intact hive.
    bool isDamaged(RegHive hive) const;

private:
    // The hive as it is now: a missing file gives the fresh hive.
    long load(RegHive hive, RegistryHive* out) const;
    // One change under the hive's exclusive lock; written back only when `change` succeeds.
    long modify(RegHive hive, const std::function<long(RegistryHive&)>& change) const;
    // Copies a damaged hive file aside unless an identical copy already exists. Caller holds
    // the hive's lock.
    void keepDamagedCopy(RegHive hive, const std::string& bytes) const;

    std::string rootDir_;
};

}  // namespace platform
