/*
 * Keeps registry hives as files and holds no state between calls but the root folder's path.
 * Queries go through load, which parses the hive file without a lock and answers from that private
 * copy. Changes go through modify, which takes the hive's lock, reads the file again, runs a
 * callback on the copy and renames the result into place. Both turn to keepDamagedCopy when the
 * file does not parse. A RegKey holds only a hive and a path, so the key is looked up anew in each
 * operation on it.
 */
#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/Log.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Missing is kept apart from Failed because a missing hive is answered with a fresh one; doing
// that for an unreadable file would let modify overwrite data it never saw.
enum class ReadResult { Ok, Missing, Failed };

// RAII for a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Two owners would close the same descriptor twice. For a lock file, closing is also what
    // releases the flock.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Missing leaves `bytes` untouched, while Failed can leave partial content that must not be used.
// A missing parent folder also gives ENOENT, so a store whose folder does not exist yet counts as
// Missing.
ReadResult readWholeFile(const std::string& path, std::string* bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    bytes->clear();
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadResult::Failed;
        }
        if (count == 0) {
            return ReadResult::Ok;
        }
        bytes->append(buffer, static_cast<size_t>(count));
    }
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go through, the next call starts at
        // offset 4 with 6 left.
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}  // namespace

RegistryStore::RegistryStore(std::string rootDir) : rootDir_(std::move(rootDir)) {
    // hivePath adds its own '/', so "/a//" becomes "/a". The size test keeps "/" from shrinking to
    // an empty string, which means that no root is known.
    while (rootDir_.size() > 1 && rootDir_.back() == '/') {
        rootDir_.pop_back();
    }
}

// A variable that is set but empty falls through to the next choice. BL_REGISTRY_DIR may be
// relative; the other two count only as absolute paths.
std::string RegistryStore::DefaultRoot() {
    if (const char* dir = std::getenv("BL_REGISTRY_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::string(data) + "/bl-downloader/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/bl-downloader/registry";
    }
    return {};
}

RegistryStore RegistryStore::Default() {
    return RegistryStore(DefaultRoot());
}

std::string RegistryStore::hivePath(RegHive hive) const {
    return rootDir_ + "/" + RegHiveShortName(hive) + ".hive";
}

// Needs no lock to read, since modify replaces the file by rename and a reader gets the old or the
// new content whole. `out` is set only on success, and a missing file creates nothing on disk.
long RegistryStore::load(RegHive hive, RegistryHive* out) const {
    if (rootDir_.empty()) {
        return kRegAccessDenied;
    }
    std::string bytes;
    switch (readWholeFile(hivePath(hive), &bytes)) {
        case ReadResult::Missing:
            *out = RegistryHive::Fresh(hive);
            return kRegSuccess;
        case ReadResult::Failed:
            return kRegAccessDenied;
        case ReadResult::Ok:
            break;
    }
    auto parsed = RegistryHive::Parse(bytes);
    if (parsed) {
        *out = std::move(*parsed);
        return kRegSuccess;
    }
    // Keep a copy before anyone could act on it; the lock keeps two readers from both copying.
    const std::string lockPath = rootDir_ + "/" + RegHiveShortName(hive) + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.valid()) {
        while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        // The first read was made without the lock, so the file may have been replaced since; only
        // content that is still damaged is copied.
        if (readWholeFile(hivePath(hive), &bytes) == ReadResult::Ok &&
            !RegistryHive::Parse(bytes)) {
            keepDamagedCopy(hive, bytes);
        }
    }
    return kRegBadDatabase;
}

void RegistryStore::keepDamagedCopy(RegHive hive, const std::string& bytes) const {
    namespace fs = std::filesystem;
    const std::string prefix = std::string(RegHiveShortName(hive)) + ".hive.corrupt-";
    std::error_code error;
    // Contents are compared, not names, so once a copy is saved, further reads of the same damage
    // add neither copies nor log lines.
    for (const auto& entry : fs::directory_iterator(rootDir_, error)) {
        std::string existing;
        if (entry.path().filename().string().rfind(prefix, 0) == 0 &&
            readWholeFile(entry.path().string(), &existing) == ReadResult::Ok &&
            existing == bytes) {
            return;  // this damage is already on record
        }
    }
    std::string copyPath = rootDir_ + "/" + prefix + utcStamp();
    for (int suffix = 1; fs::exists(copyPath, error) && suffix < 1000; ++suffix) {
        copyPath = rootDir_ + "/" + prefix + utcStamp() + "-" + std::to_string(suffix);
    }
    // O_EXCL makes the open fail rather than overwrite a file that took this name after the check
    // above.
    FileDescriptor copy(::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const bool saved = copy.valid() && writeAll(copy.get(), bytes);
    BL_LOG << " [Error]: registry hive " << hivePath(hive)
           << " is damaged and is left as it is; no change is written to it until it is repaired"
              " or removed. "
           << (saved ? "Copy kept: " + copyPath : std::string("Its copy could not be saved."));
}

// `change` runs with the lock held, so it must not call modify for the same hive: the second open
// would get a lock of its own and wait forever for the first.
long RegistryStore::modify(RegHive hive, const std::function<long(RegistryHive&)>& change) const {
    if (rootDir_.empty()) {
        return kRegAccessDenied;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(rootDir_, error)) {
        std::filesystem::create_directories(rootDir_, error);
        if (error) {
            return kRegAccessDenied;
        }
        ::chmod(rootDir_.c_str(), 0700);
    }
    const std::string prefix = rootDir_ + "/" + RegHiveShortName(hive);
    // The lock has its own file because the rename gives the hive a new inode; a lock on the hive
    // itself would stay with the old one and let a second writer in. The descriptor closes on
    // every return, on success only after the rename.
    FileDescriptor lock(::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) {
        return kRegAccessDenied;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return kRegAccessDenied;
        }
    }
    RegistryHive current;
    std::string bytes;
    // Read only once the lock is held: an earlier copy could miss another writer's change and
    // erase it on writing back.
    switch (readWholeFile(hivePath(hive), &bytes)) {
        case ReadResult::Missing:
            current = RegistryHive::Fresh(hive);
            break;
        case ReadResult::Failed:
            return kRegAccessDenied;
        case ReadResult::Ok: {
            auto parsed = RegistryHive::Parse(bytes);
            if (!parsed) {
                keepDamagedCopy(hive, bytes);
                return kRegBadDatabase;
            }
            current = std::move(*parsed);
            break;
        }
    }
    const long result = change(current);
    // Any status but success drops the altered copy and leaves the file alone; callbacks report a
    // missing key this way.
    if (result != kRegSuccess) {
        return result;
    }
    // The temporary name is fixed: only the holder of the lock writes it.
    const std::string temporary = prefix + ".hive.tmp";
    {
        FileDescriptor out(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // The data must reach the disk before the rename, or a power loss could leave the hive's
        // name on an incomplete file.
        if (!out.valid() || !writeAll(out.get(), current.Serialize()) || ::fsync(out.get()) != 0) {
            ::unlink(temporary.c_str());
            return kRegAccessDenied;
        }
    }
    if (::rename(temporary.c_str(), hivePath(hive).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return kRegAccessDenied;
    }
    // Syncing the folder makes the rename itself durable. The outcome is not reported, as readers
    // already see the new hive.
    FileDescriptor dir(::open(rootDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
    return kRegSuccess;
}

long RegistryStore::openKey(RegHive hive, std::wstring_view path, RegKey* key) const {
    RegistryHive current;
    const long result = load(hive, &current);
    // Failures of load also become kRegNotFound, so a damaged or unreadable hive looks like one
    // without the key.
    if (result != kRegSuccess || current.find(path) == nullptr) {
        return kRegNotFound;
    }
    *key = RegKey{hive, std::wstring(path)};
    return kRegSuccess;
}

long RegistryStore::createKey(RegHive hive, std::wstring_view path, RegKey* key) const {
    RegistryHive current;
    // Looking first spares a lock and a rewrite when the key exists. A failed load falls through
    // to modify, which returns the precise status.
    if (load(hive, &current) == kRegSuccess && current.find(path) != nullptr) {
        *key = RegKey{hive, std::wstring(path)};
        return kRegSuccess;  // nothing to write
    }
    const long result = modify(hive, [&](RegistryHive& h) {
        h.create(path);
        return static_cast<long>(kRegSuccess);
    });
    if (result == kRegSuccess) {
        *key = RegKey{hive, std::wstring(path)};
    }
    return result;
}

long RegistryStore::deleteKey(RegHive hive, std::wstring_view path) const {
    if (RegistryHive::SplitPath(path).empty()) {
        return kRegInvalidParameter;  // a hive's root key stays
    }
    return modify(hive, [&](RegistryHive& h) {
        return static_cast<long>(h.remove(path) ? kRegSuccess : kRegNotFound);
    });
}

long RegistryStore::queryValue(const RegKey& key, std::wstring_view name, RegValue* value) const {
    RegistryHive current;
    if (load(key.hive, &current) != kRegSuccess) {
        return kRegNotFound;
    }
    const RegistryHive::Key* found = current.find(key.path);
    // `stored` points into `current`, which dies on return, so the value is copied out.
    const RegValue* stored = found ? found->findValue(name) : nullptr;
    if (stored == nullptr) {
        return kRegNotFound;
    }
    *value = *stored;
    return kRegSuccess;
}

long RegistryStore::queryString(const RegKey& key, std::wstring_view name,
                                std::wstring* text) const {
    RegValue value;
    const long result = queryValue(key, name, &value);
    if (result != kRegSuccess) {
        return result;
    }
    if (value.type != RegType::String) {
        return kRegUnsupportedType;
    }
    *text = std::move(value.text);
    return kRegSuccess;
}

long RegistryStore::setValue(const RegKey& key, std::wstring_view name,
                             const RegValue& value) const {
    return modify(key.hive, [&](RegistryHive& h) {
        // The key may have been deleted since it was opened and is not created again here. One
        // made anew under the same path is accepted, because only the path is looked up.
        RegistryHive::Key* found = h.find(key.path);
        if (found == nullptr) {
            return static_cast<long>(kRegKeyDeleted);
        }
        found->setValue(name, value);
        return static_cast<long>(kRegSuccess);
    });
}

long RegistryStore::deleteValue(const RegKey& key, std::wstring_view name) const {
    return modify(key.hive, [&](RegistryHive& h) {
        RegistryHive::Key* found = h.find(key.path);
        return static_cast<long>(found && found->removeValue(name) ? kRegSuccess : kRegNotFound);
    });
}

long RegistryStore::enumKeys(const RegKey& key, std::vector<std::wstring>* names) const {
    RegistryHive current;
    const RegistryHive::Key* found =
        load(key.hive, &current) == kRegSuccess ? current.find(key.path) : nullptr;
    if (found == nullptr) {
        return kRegNotFound;
    }
    names->clear();
    // The map is ordered by folded name, while callers get the spelling kept in the child.
    for (const auto& [folded, child] : found->children) {
        names->push_back(child->name);
    }
    return kRegSuccess;
}

long RegistryStore::enumValues(const RegKey& key,
                               std::vector<std::pair<std::wstring, RegValue>>* values) const {
    RegistryHive current;
    const RegistryHive::Key* found =
        load(key.hive, &current) == kRegSuccess ? current.find(key.path) : nullptr;
    if (found == nullptr) {
        return kRegNotFound;
    }
    *values = found->values;
    return kRegSuccess;
}

// Takes no lock and makes no copy; a missing or unreadable file gives false.
bool RegistryStore::isDamaged(RegHive hive) const {
    std::string bytes;
    return !rootDir_.empty() && readWholeFile(hivePath(hive), &bytes) == ReadResult::Ok &&
           !RegistryHive::Parse(bytes);
}

}  // namespace platform
