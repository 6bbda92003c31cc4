/*
 * Finds the running executable through /proc/self/exe and splits that path into folder and file
 * name. A non-empty override, guarded by a mutex, takes precedence on every call.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

// Threads that are not joined (usage sends, detached workers) may ask for the path while the
// process exits, so the storage is never destroyed.
struct Override {
    std::mutex lock;
    std::string path;
};
Override& overrideState() {
    static auto* state = new Override();
    return *state;
}

std::string readSelfExe() {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target silently, so a completely filled buffer is treated as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

}  // namespace

std::string ExecutablePath() {
    {
        Override& state = overrideState();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.path.empty()) {
            return state.path;
        }
    }
    // Resolved once, on the first call without an override; a failure is remembered as an empty
    // path too.
    static const std::string* self = new std::string(readSelfExe());
    return *self;
}

std::string ExecutableDir() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    // Keeps the slash, so a file name can be appended directly: /opt/app/run gives /opt/app/.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExecutableFileName() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetExecutablePathForTesting(const std::string& path) {
    Override& state = overrideState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.path = path;
}

}  // namespace platform
