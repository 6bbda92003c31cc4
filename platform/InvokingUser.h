// The user a root process acts for. A program started through sudo or pkexec runs as root, but
// what it opens for the person at the screen (the installed product, a browser, the file
// manager) should run as that person, with their home and session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A user and a group as the system numbers them.
using UserId = uint32_t;
using GroupId = uint32_t;

struct InvokingUser {
    UserId uid = 0;
    GroupId gid = 0;
    std::string name;
    std::string home;
    std::string shell;
    // Every group the user belongs to (the primary one included), read before any start so a
    // forked child needs no lookup.
    std::vector<GroupId> groups;
};

// When this process runs as root on behalf of another user (SUDO_UID, or PKEXEC_UID when
// SUDO_UID names no one but root, names a user other than root that the system knows), that
// user; otherwise nothing.
std::optional<InvokingUser> FindInvokingUser();

// The rule behind FindInvokingUser with its inputs given: the effective uid and the values of
// SUDO_UID and PKEXEC_UID (null when unset).
std::optional<InvokingUser> InvokingUserFrom(UserId effectiveUid, const char* sudoUid,
                                             const char* pkexecUid);

}  // namespace platform
