// The user identity kept in the registry store: HKLM "SOFTWARE\GuidGuidold", string values
// "guid" and "user_id". Reads and writes may fail silently.
#pragma once

#include <optional>
#include <string>

namespace weblog {

struct StoredIdentity {
    std::optional<std::string> guid;
    std::optional<std::string> userId;
};

StoredIdentity ReadStoredIdentity();

// Creates the key when needed; false when the store could not be written.
bool WriteStoredIdentity(const std::string& guid, const std::string& userId);

}  // namespace weblog
