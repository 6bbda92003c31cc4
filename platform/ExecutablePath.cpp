#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

std::mutex gOverrideLock;
std::string gOverride;

std::string readSelfExe() {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

}  // namespace

std::string ExecutablePath() {
    {
        std::lock_guard<std::mutex> guard(gOverrideLock);
        if (!gOverride.empty()) {
            return gOverride;
        }
    }
    static const std::string self = readSelfExe();
    return self;
}

std::string ExecutableDir() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExecutableFileName() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetExecutablePathForTesting(const std::string& path) {
    std::lock_guard<std::mutex> guard(gOverrideLock);
    gOverride = path;
}

}  // namespace platform
