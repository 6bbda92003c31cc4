/*
 * Maps a path to an MD5 and the identity of the file it was recorded for, in one table for the
 * process. Recording stores the two together; a lookup reads the file's identity again and gives
 * the MD5 out only when both agree. The file's facts are read before the mutex is taken, so a slow
 * disk does not hold up other threads.
 */
#include "src/engine/RecordedDigests.h"

#include <map>
#include <mutex>

#include "platform/Files.h"

namespace {

struct Identity {
    uint64_t volume = 0;
    uint64_t fileNumber = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    // Compares all five fields, so a difference in a single time stamp is enough to refuse the
    // digest.
    bool operator==(const Identity& other) const = default;
};

std::optional<Identity> RegularFile(const std::optional<platform::FileFacts>& facts) {
    if (!facts || facts->kind != platform::FileKind::Regular) {
        return std::nullopt;
    }
    return Identity{facts->volume, facts->fileNumber, facts->size, facts->modifiedNs,
                    facts->changedNs};
}

// A regular file's identity; a link is not followed.
std::optional<Identity> IdentityOf(const std::string& path) {
    return RegularFile(platform::FactsOf(path, platform::Links::DoNotFollow));
}

struct Entry {
    Identity identity;
    std::string md5;
};

// Guards the map below; callers of Entries() hold it for as long as they use the reference or an
// iterator.
std::mutex lock;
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
    // A file that cannot be looked at counts as changed. The entry is dropped, so later lookups
    // miss until the path is recorded again.
    if (!identity || !(*identity == found->second.identity)) {
        Entries().erase(found);
        return std::nullopt;
    }
    return found->second.md5;
}

}  // namespace

void RecordedDigests::Record(const std::string& path, const std::string& md5) {
    const std::optional<Identity> identity = IdentityOf(path);
    std::lock_guard<std::mutex> guard(lock);
    // An earlier digest for this path must not outlive a failed recording, so it is erased rather
    // than kept.
    if (!identity || md5.empty()) {
        Entries().erase(path);
        return;
    }
    Entries()[path] = Entry{*identity, md5};
}

std::optional<std::string> RecordedDigests::Lookup(const std::string& path) {
    return Matching(path, IdentityOf(path));
}

std::optional<std::string> RecordedDigests::Lookup(const std::string& path,
                                                   const platform::FileByteSource& file) {
    return Matching(path, RegularFile(platform::FactsOf(file)));
}

void RecordedDigests::Forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    Entries().erase(path);
}
