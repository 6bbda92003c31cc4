// A mutex known by name. Every NamedMutex of one name in this process shares one in-process
// mutex, and across processes the holder also holds an exclusive lock on the file
// "<runtime dir>/<name>.lock" (see RuntimeDir), so processes that use the same name exclude each
// other too. Meets BasicLockable and Lockable,
// so std::lock_guard / std::unique_lock hold it for a scope.
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedMutex {
public:
    // Who the name is shared with: every process of the user (the lock file), or this process
    // alone (no lock file and no system call per lock).
    enum class Scope { Machine, Process };

    explicit NamedMutex(const std::string& name, Scope scope = Scope::Machine);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    const std::string& name() const { return name_; }
    // False when the lock file could not be opened: the mutex then excludes within this process
    // only, and crossProcessError() says why.
    bool isCrossProcess() const;
    std::string crossProcessError() const;

    // The folder that holds the lock files, with a trailing '/': $XDG_RUNTIME_DIR when it is a
    // private folder of this user, else "bl-downloader/run" below the user's cache folder (in
    // the home folder, where nobody else can make it first), else "bl-downloader-<uid>" in the
    // temporary folder when that is this user's private folder. Empty when none is usable; then
    // `why`, when given, says what failed.
    static std::string RuntimeDir(std::string* why = nullptr);

    // The state all instances of one name share (defined in the .cpp).
    struct Shared;

private:
    std::string name_;
    std::string key_;  // the name within its scope
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
