/*
 * Loads and saves the two identity texts in one machine-wide registry key, converting between the
 * store's wide strings and the narrow strings callers use. Each call opens the store and key anew,
 * so nothing is cached between calls.
 */
#include "weblog/IdentityStore.h"

#include "platform/RegistryStore.h"
#include "platform/Text.h"

namespace weblog {
namespace {

constexpr const wchar_t* kIdentityKey = L"SOFTWARE\\GuidGuidold";
// The values are read into buffers of 260 characters, terminator included.
constexpr size_t kMaxValueLength = 259;

// A value that cannot be read gives nullopt, while a stored empty text gives an empty string. The
// limit counts narrow bytes after conversion, so 300 bytes come back as the first 259.
std::optional<std::string> readString(const platform::RegistryStore& store,
                                      const platform::RegKey& key, const wchar_t* name) {
    std::wstring text;
    if (store.queryString(key, name, &text) != platform::kRegSuccess) {
        return std::nullopt;
    }
    std::string narrow = platform::Narrow(text);
    if (narrow.size() > kMaxValueLength) {
        narrow.resize(kMaxValueLength);
    }
    return narrow;
}

}  // namespace

// Without the key both fields are nullopt; with it, each value is read on its own, so one may be
// present without the other.
StoredIdentity ReadStoredIdentity() {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    if (store.openKey(platform::RegHive::LocalMachine, kIdentityKey, &key) !=
        platform::kRegSuccess) {
        return {};
    }
    return StoredIdentity{readString(store, key, L"guid"), readString(store, key, L"user_id")};
}

bool WriteStoredIdentity(const std::string& guid, const std::string& userId) {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    if (store.createKey(platform::RegHive::LocalMachine, kIdentityKey, &key) !=
        platform::kRegSuccess) {
        return false;
    }
    // guid is written first, and user_id is tried only if that succeeded. A false result can
    // therefore leave a new guid beside the old user_id. Length is not limited here, only on
    // reading.
    return store.setValue(key, L"guid", platform::RegValue::String(platform::Widen(guid))) ==
               platform::kRegSuccess &&
           store.setValue(key, L"user_id", platform::RegValue::String(platform::Widen(userId))) ==
               platform::kRegSuccess;
}

}  // namespace weblog
