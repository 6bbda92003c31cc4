/*
 * Combines two locks per name: a mutex for the threads of this process and, in machine scope, an
 * flock on a file in RuntimeDir for other processes. The constructor finds or builds the Shared
 * state in a registry of weak pointers, and the destructor drops the entry with the last instance.
 * Locking then works on that state alone, taking the mutex before the file lock and releasing them
 * in reverse order.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/KnownFolders.h"
#include "platform/PrivateFolder.h"

namespace platform {

// Owned jointly by the instances of one key. The descriptor stays -1 in process scope or when the
// lock file could not be opened, and the lock operations test it before they call flock.
struct NamedMutex::Shared {
    std::mutex inProcess;
    int fd = -1;
    std::string error;  // why there is no lock file
    ~Shared() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

namespace {

std::mutex gRegistryLock;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Registry() {
    static auto* registry = new std::map<std::string, std::weak_ptr<NamedMutex::Shared>>();
    return *registry;
}

// A folder that only this user can write: created when missing, refused when it belongs to
// someone else or others may write into it.
bool IsPrivateFolder(const std::string& dir) {
    // The result is ignored because the folder usually exists already; lstat decides, and it does
    // not follow a link at this path.
    mkdir(dir.c_str(), 0700);
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // The mask holds the write bits of group and others: mode 0755 passes, 0775 is refused.
    return info.st_uid == geteuid() && (info.st_mode & 0022) == 0;
}

// Names come from the program, but a '/' must never reach the file system as a separator.
std::string LockFileName(const std::string& name) {
    std::string file;
    for (char c : name) {
        file += (c == '/' || c == '\0') ? '_' : c;
    }
    return file + ".lock";
}

}  // namespace

std::string NamedMutex::RuntimeDir(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && IsPrivateFolder(runtime)) {
        return std::string(runtime) + "/";
    }
    std::string reasons = runtime == nullptr || *runtime == '\0'
                              ? "XDG_RUNTIME_DIR is not set"
                              : std::string("XDG_RUNTIME_DIR is not a private folder of this user");
    // A folder of the user's home: anyone could make the one in the shared temporary folder
    // first, and the lock would be silently off.
    std::string homeWhy;
    const std::string own = UserPrivateFolder("run", &homeWhy);
    if (!own.empty()) {
        return own + "/";
    }
    reasons += "; " + homeWhy;
    const std::string shared = TempFolder() + "bl-downloader-" + std::to_string(geteuid());
    if (IsPrivateFolder(shared)) {
        return shared + "/";
    }
    if (why != nullptr) {
        *why = reasons + "; " + shared + " is not a private folder of this user";
    }
    return {};
}

NamedMutex::NamedMutex(const std::string& name, Scope scope)
    : name_(name), key_(scope == Scope::Process ? "process:" + name : name) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto& registry = Registry();
    // A key seen for the first time gets an empty entry here, whose lock() gives null just as an
    // expired one does.
    shared_ = registry[key_].lock();
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        if (scope == Scope::Machine) {
            const std::string dir = RuntimeDir(&shared_->error);
            if (!dir.empty()) {
                const std::string path = dir + LockFileName(name);
                // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the
                // lock; O_NOFOLLOW refuses a link in place of the lock file.
                shared_->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (shared_->fd < 0) {
                    shared_->error = "cannot open " + path + ": " + std::strerror(errno);
                }
            }
        } else {
            shared_->error = "a lock of this process alone";
        }
        registry[key_] = shared_;
    }
}

NamedMutex::~NamedMutex() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    // Counted under the registry lock, so no constructor can pick up the state between this test
    // and the erase.
    const bool last = shared_.use_count() == 1;
    shared_.reset();
    if (last) {
        Registry().erase(key_);
    }
}

bool NamedMutex::isCrossProcess() const {
    return shared_->fd >= 0;
}

std::string NamedMutex::crossProcessError() const {
    return shared_->fd >= 0 ? std::string() : shared_->error;
}

void NamedMutex::lock() {
    // An flock belongs to the open file, which the threads here share through one descriptor, so
    // it cannot keep them apart. The mutex has to come first.
    shared_->inProcess.lock();
    if (shared_->fd >= 0) {
        while (flock(shared_->fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

bool NamedMutex::try_lock() {
    if (!shared_->inProcess.try_lock()) {
        return false;
    }
    if (shared_->fd >= 0) {
        int rc;
        while ((rc = flock(shared_->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            // Without the file lock the mutex is given back, so a failed try leaves nothing held.
            shared_->inProcess.unlock();
            return false;
        }
    }
    return true;
}

void NamedMutex::unlock() {
    if (shared_->fd >= 0) {
        // The file lock goes first. Were the mutex freed before it, another thread could take both
        // locks on the same descriptor, and this call would then drop that thread's file lock.
        flock(shared_->fd, LOCK_UN);
    }
    shared_->inProcess.unlock();
}

}  // namespace platform
