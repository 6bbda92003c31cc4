#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

struct NamedMutex::Shared {
    std::mutex inProcess;
    int fd = -1;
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
    mkdir(dir.c_str(), 0700);
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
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

std::string NamedMutex::RuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && IsPrivateFolder(runtime)) {
        return std::string(runtime) + "/";
    }
    const std::string fallback = "/tmp/bl-downloader-" + std::to_string(geteuid());
    return IsPrivateFolder(fallback) ? fallback + "/" : std::string();
}

NamedMutex::NamedMutex(const std::string& name, Scope scope)
    : name_(name), key_(scope == Scope::Process ? "process:" + name : name) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto& registry = Registry();
    shared_ = registry[key_].lock();
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        const std::string dir = scope == Scope::Machine ? RuntimeDir() : std::string();
        if (!dir.empty()) {
            shared_->fd = open((dir + LockFileName(name)).c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        }
        registry[key_] = shared_;
    }
}

NamedMutex::~NamedMutex() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    const bool last = shared_.use_count() == 1;
    shared_.reset();
    if (last) {
        Registry().erase(key_);
    }
}

bool NamedMutex::isCrossProcess() const {
    return shared_->fd >= 0;
}

void NamedMutex::lock() {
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
            shared_->inProcess.unlock();
            return false;
        }
    }
    return true;
}

void NamedMutex::unlock() {
    if (shared_->fd >= 0) {
        flock(shared_->fd, LOCK_UN);
    }
    shared_->inProcess.unlock();
}

}  // namespace platform
