#include "weblog/ClientLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/ExecutablePath.h"

namespace weblog {
namespace {

// The log name of this build; the file is "Logs/.log" beside the executable.
constexpr const char* kClientLogName = "";

// Never destroyed: a send still running while the process exits may log a failure.
std::mutex& ClientLogLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

}  // namespace

std::string ClientLogPath() {
    return platform::ExecutableDir() + "Logs/" + kClientLogName + ".log";
}

void AppendClientLog(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%u/%u/%u-%u:%u:%u] ",
                  static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec));
    std::lock_guard<std::mutex> guard(ClientLogLock());
    std::FILE* file = std::fopen(ClientLogPath().c_str(), "a");
    if (!file) {
        return;
    }
    std::fputs(stamp, file);
    std::fputs(line.c_str(), file);
    std::fclose(file);
}

}  // namespace weblog
