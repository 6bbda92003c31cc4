/*
 * Works out which user a root process was started for and gathers what is needed to start programs
 * as that user. FindInvokingUser feeds the effective uid and two environment variables to
 * InvokingUserFrom, which picks a uid and has LookUp fill in the account and its groups. Any doubt
 * on the way, such as unreadable text, uid 0 or an unknown user, ends in no user.
 */
#include "platform/InvokingUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <type_traits>

namespace platform {

// The user's groups go to setgroups() as they are.
static_assert(std::is_same_v<UserId, uid_t> && std::is_same_v<GroupId, gid_t>);

namespace {

// A decimal uid, nothing else; nullopt for empty, signed or trailing text.
std::optional<uid_t> ParseUid(const char* text) {
    // strtoull would accept leading blanks and signs and would wrap "-1" to a huge value, so the
    // first character must be a digit.
    if (text == nullptr || *text < '0' || *text > '9') {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The highest uid_t value is excluded because the set-id calls read it as "leave unchanged".
    if (errno != 0 || *end != '\0' || value > static_cast<uid_t>(-1) - 1) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

std::optional<InvokingUser> LookUp(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles. The strings of `entry` point into
    // this buffer and are copied into `user` below, before it goes.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    InvokingUser user;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    user.name = entry.pw_name != nullptr ? entry.pw_name : "";
    user.home = entry.pw_dir != nullptr ? entry.pw_dir : "";
    user.shell = entry.pw_shell != nullptr ? entry.pw_shell : "";

    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // On failure `count` comes back as the number needed. For 40 groups the first call fails, the
    // list grows to 80, and the second call sets `count` to 40.
    while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0 &&
           count < 65536) {
        groups.resize(static_cast<size_t>(count) * 2);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    if (groups.empty()) {
        groups.push_back(user.gid);
    }
    user.groups = std::move(groups);
    return user;
}

}  // namespace

std::optional<InvokingUser> InvokingUserFrom(UserId effectiveUid, const char* sudoUid,
                                             const char* pkexecUid) {
    // Without root the variables are not even looked at, since any user can set them.
    if (effectiveUid != 0) {
        return std::nullopt;
    }
    std::optional<uid_t> uid = ParseUid(sudoUid);
    if (!uid || *uid == 0) {
        uid = ParseUid(pkexecUid);
    }
    if (!uid || *uid == 0) {
        return std::nullopt;
    }
    return LookUp(*uid);
}

std::optional<InvokingUser> FindInvokingUser() {
    return InvokingUserFrom(::geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
}

}  // namespace platform
