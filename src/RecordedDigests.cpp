/*
 * Remembers the MD5 of files by path and hands it back only while the file still looks like the
 * one recorded. Record stores the digest with the file's identity (device, inode, size and both
 * timestamps); the Lookup calls take a fresh identity and leave the comparison to Matching, which
 * drops a stale entry. One mutex guards the shared map, and the file system is queried before it
 * is taken.
 */
#include "src/RecordedDigests.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // The status-change time catches a file whose modification time was set back after an edit,
    // since setting that time itself updates this one.
    timespec changed{};

    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A failed stat call, a directory, a link or a device gives no identity, which callers treat as a
// mismatch.
std::optional<Identity> RegularFile(int result, const struct stat& info) {
    if (result != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// A regular file's identity; a link is not followed.
std::optional<Identity> IdentityOf(const std::string& path) {
    struct stat info {};
    const int result = lstat(path.c_str(), &info);
    return RegularFile(result, info);
}

std::optional<Identity> IdentityOf(int descriptor) {
    struct stat info {};
    const int result = fstat(descriptor, &info);
    return RegularFile(result, info);
}

struct Entry {
    Identity identity;
    std::string md5;
};

std::mutex lock;
// Built on first use, so it works even when called during static initialization; callers must hold
// lock.
std::map<std::string, Entry>& Entries() {
    static std::map<std::string, Entry> entries;
    return entries;
}

std::optional<std::string> Matching(const std::string& path,
                                    const std::optional<Identity>& identity) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = Entries().find(path);
    if (found == Entries().end()) {
        return std::nullopt;
    }
    // A mismatch forgets the entry for good: if a file recorded at 1000 bytes has grown to 1200,
    // this lookup and later ones find nothing until Record runs again.
    if (!identity || !(*identity == found->second.identity)) {
        Entries().erase(found);
        return std::nullopt;
    }
    return found->second.md5;
}

}  // namespace

// The identity is taken now, not when the digest was computed, so md5 must describe the file as it
// stands at this call. An empty digest or a missing file removes any older entry.
void RecordedDigests::Record(const std::string& path, const std::string& md5) {
    const std::optional<Identity> identity = IdentityOf(path);
    std::lock_guard<std::mutex> guard(lock);
    if (!identity || md5.empty()) {
        Entries().erase(path);
        return;
    }
    Entries()[path] = Entry{*identity, md5};
}

std::optional<std::string> RecordedDigests::Lookup(const std::string& path) {
    return Matching(path, IdentityOf(path));
}

// Compares the open file, not whatever the path names now, with the entry recorded under path. A
// negative descriptor has no identity, so it also erases that entry.
std::optional<std::string> RecordedDigests::Lookup(const std::string& path, int descriptor) {
    return Matching(path, descriptor >= 0 ? IdentityOf(descriptor) : std::nullopt);
}

void RecordedDigests::Forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    Entries().erase(path);
}
