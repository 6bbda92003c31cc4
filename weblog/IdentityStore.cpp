#include "weblog/IdentityStore.h"

// The registry store is not part of the build yet: no identity is stored, and every run creates
// a fresh one.
namespace weblog {

StoredIdentity ReadStoredIdentity() {
    return {};
}

bool WriteStoredIdentity(const std::string&, const std::string&) {
    return false;
}

}  // namespace weblog
