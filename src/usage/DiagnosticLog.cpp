/*
 * Prepares the per-run log: it forms a time stamp, derives the log's path from a package file
 * name, sets up the "default" logger and writes the startup header. The functions keep no state
 * but one shared flag, the echo to standard output. SetEchoToStandardOutput may be called before
 * or after Configure: it stores the choice for Configure to read and also applies it to the logger
 * at once.
 */
#include "src/usage/DiagnosticLog.h"

#include <atomic>
#include <ctime>
#include <cwchar>

#include "platform/CalendarTime.h"
#include "platform/Log.h"
#include "platform/Text.h"

std::wstring DiagnosticLog::FormatRunStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // When the local time can't be had, a zeroed tm is formatted instead, so the stamp keeps its
    // 17 digits and starts with "19000100000000".
    const std::tm local = platform::LocalCalendarTime(seconds).value_or(std::tm{});
    const auto sinceEpoch = when.time_since_epoch();
    // The part of the time beyond whole seconds: 1234567 ms less 1234 s leaves 567. Both casts cut
    // towards zero, so a time before 1970 leaves a negative rest, and -250 is printed as 750.
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() -
        std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count() * 1000);
    wchar_t text[64];
    std::swprintf(text, 64, L"%.4d%.2d%.2d%.2d%.2d%.2d%.3ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis < 0 ? millis + 1000 : millis);
    return text;
}

std::wstring DiagnosticLog::LogFileName(const std::wstring& packageFileName) {
    std::wstring name = packageFileName;
    // Cuts four characters whatever they are; a shorter name becomes just ".log", since an
    // unchecked subtraction would wrap round to a huge size.
    name.resize(name.size() >= 4 ? name.size() - 4 : 0);
    return name + L".log";
}

std::string DiagnosticLog::LogPath(const std::wstring& folder,
                                   const std::wstring& packageFileName) {
    std::wstring path = folder;
    // An empty folder stays empty, which gives a relative path and not one at the root.
    if (!path.empty() && path.back() != L'/') {
        path += L'/';
    }
    return platform::Narrow(path + LogFileName(packageFileName));
}

namespace {
std::atomic<bool> gEchoToStandardOutput{true};
}  // namespace

void DiagnosticLog::SetEchoToStandardOutput(bool echo) {
    gEchoToStandardOutput = echo;
    // Lines logged before the log file is configured reach the terminal only when asked to.
    el::Loggers::reconfigureLogger("default", el::ConfigurationType::ToStandardOutput,
                                   echo ? "true" : "false");
}

void DiagnosticLog::Configure(const std::string& logPath) {
    el::Configurations conf;
    // Gives a value to each setting that the lines below don't replace.
    conf.setToDefault();
    conf.set(el::Level::Info, el::ConfigurationType::Format, "%datetime--[Thread](%thread) %msg");
    conf.set(el::Level::Info, el::ConfigurationType::Enabled, "true");
    conf.set(el::Level::Info, el::ConfigurationType::ToStandardOutput,
             gEchoToStandardOutput ? "true" : "false");
    conf.set(el::Level::Info, el::ConfigurationType::ToFile, "true");
    conf.set(el::Level::Info, el::ConfigurationType::Filename, logPath);
    el::Loggers::reconfigureLogger("default", conf);
}

void DiagnosticLog::WriteHeader(const HeaderFacts& facts) {
    BL_LOG << " Downloader version: " << facts.fileVersion
           << ", 64Bit: " << (facts.is64Bit ? "True" : "False") << ", proc_id=" << facts.processId;
    BL_LOG << " Screen: " << facts.screenWidth << "*" << facts.screenHeight << ", "
           << facts.screenScale;
    BL_LOG << " Request For Product Config -- "
           << "[Downloader Id]: " << facts.downloaderId << " [Site Id]: " << facts.siteId
           << " [Language Id]: " << facts.languageId;
}
