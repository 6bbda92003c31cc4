// bl-demo-setup: the demo product's installer, playing the product's silent Inno Setup package on
// this system. It understands the installer command line of the install worker,
//   /VERYSILENT /SP- /NORESTART /DIR=<folder>/ /LANG=<code> /LOG=<path> /sptrack <value>
// (switch names in any case), installs the demo product "Kelvo Snapword.exe" into the folder,
// writes the log and the product's uninstall keys in the registry store and exits 0. Bad or
// missing arguments exit 1 and a failed installation 4 (Inno Setup's codes), with a message on
// standard error.
//
// The product is this same program copied into the folder (without the package's appended
// signature): started under the product's file name it prints one line saying that it started
// and with which arguments, and appends that line to started.log in its own folder.
//
// Test switches (environment): BL_DEMO_SETUP_SLEEP_MS=N sleeps N ms before installing (a long
// installer); BL_DEMO_SETUP_EXIT=N exits with N after the sleep, installing nothing;
// BL_DEMO_PRODUCT_SLEEP_MS=N keeps the installed product running N ms after it started;
// BL_DEMO_SETUP_ARGV=FILE appends, first thing, one line to FILE: the JSON array of the setup's
// arguments exactly as it received them (argv[0] first), then the file it runs from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "platform/AppendedSignature.h"
#include "platform/ByteSource.h"
#include "platform/ExecutablePath.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductName = "Kelvo Snapword";
constexpr const char* kProductVersion = "1.0.0.0";
constexpr const char* kPublisher = "Kelvo";
constexpr const char* kProductExe = "Kelvo Snapword.exe";
constexpr const char* kStartedLog = "started.log";

// Inno Setup's exit codes: setup failed to initialise; a fatal error during installation.
constexpr int kExitBadArguments = 1;
constexpr int kExitInstallFailed = 4;

std::string Now(const char* format, bool milliseconds) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    std::string result = text;
    if (milliseconds) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        char part[8];
        std::snprintf(part, sizeof part, ".%03d", static_cast<int>(ms));
        result += part;
    }
    return result;
}

// Arguments as one line, each quoted when it holds a blank or is empty.
std::string JoinArguments(int argc, char** argv, int first) {
    std::string line;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty())
            line += ' ';
        if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
            line += '"' + arg + '"';
        } else {
            line += arg;
        }
    }
    return line;
}

std::optional<long> EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

// ---- the demo product ----------------------------------------------------------------------

int RunProduct(int argc, char** argv) {
    std::ostringstream line;
    line << kProductName << " " << kProductVersion << " started (pid " << getpid() << ") with "
         << (argc - 1) << " argument" << (argc - 1 == 1 ? "" : "s");
    for (int i = 1; i < argc; ++i)
        line << " [" << argv[i] << "]";
    std::cout << line.str() << std::endl;
    const std::string log = platform::ExecutableDir() + kStartedLog;
    const std::string record = Now("%Y-%m-%d %H:%M:%S", true) + " " + line.str() + "\n";
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
        std::cerr << kProductName << ": cannot record the start in " << log << ": "
                  << std::strerror(errno) << "\n";
    }
    if (fd >= 0)
        close(fd);
    // A product that keeps running, for the checks that look for a running product.
    if (std::optional<long> stayMs = EnvNumber("BL_DEMO_PRODUCT_SLEEP_MS"); stayMs && *stayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(*stayMs));
    return 0;
}

// ---- the installer -------------------------------------------------------------------------

struct Options {
    bool verySilent = false;
    bool silent = false;
    std::optional<std::string> dir;
    std::string language;
    std::optional<std::string> logPath;
    std::string spTrack = "null";
    std::vector<std::string> ignored;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool EqualsNoCase(const std::string& text, const std::string& other) {
    return text.size() == other.size() && StartsWithNoCase(text, other);
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (EqualsNoCase(arg, "/VERYSILENT")) {
            options.verySilent = true;
        } else if (EqualsNoCase(arg, "/SILENT")) {
            options.silent = true;
        } else if (EqualsNoCase(arg, "/SP-") || EqualsNoCase(arg, "/NORESTART") ||
                   EqualsNoCase(arg, "/SUPPRESSMSGBOXES") || EqualsNoCase(arg, "/NOCANCEL")) {
            // Nothing to show, nothing to restart.
        } else if (StartsWithNoCase(arg, "/DIR=")) {
            options.dir = arg.substr(5);
        } else if (StartsWithNoCase(arg, "/LANG=")) {
            options.language = arg.substr(6);
        } else if (StartsWithNoCase(arg, "/LOG=")) {
            options.logPath = arg.substr(5);
        } else if (EqualsNoCase(arg, "/LOG")) {
            options.logPath = "";
        } else if (EqualsNoCase(arg, "/sptrack")) {
            if (i + 1 >= argc) {
                error = "/sptrack needs a value";
                return false;
            }
            options.spTrack = argv[++i];
        } else {
            options.ignored.push_back(arg);
        }
    }
    return true;
}

// The install folder from /DIR, without its trailing '/'; empty with `error` when unusable.
std::string CheckDir(const std::optional<std::string>& given, std::string& error) {
    if (!given || given->empty()) {
        error = "no install folder: give /DIR=<folder>/";
        return "";
    }
    const std::string& dir = *given;
    if (dir.find('"') != std::string::npos) {
        error = "bad /DIR (a quotation mark in it: was the command line split wrongly?): " + dir;
        return "";
    }
    if (dir.find('\\') != std::string::npos) {
        error = "bad /DIR (a backslash in it; this system separates folders with '/'): " + dir;
        return "";
    }
    if (dir.front() != '/') {
        error = "bad /DIR (not an absolute path): " + dir;
        return "";
    }
    std::string folder = fs::path(dir).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Writes all of `text` to `fd`; false on an error.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The setup's log (/LOG): timestamped lines, written as they happen. Never written through a
// link that someone put in its place.
class SetupLog {
public:
    ~SetupLog() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            std::cerr << "bl-demo-setup: cannot write the log " << path << ": "
                      << std::strerror(errno) << "\n";
            return;
        }
        line("Log opened. (Time zone: " + Now("UTC%z", false) + ")");
    }
    void line(const std::string& text) {
        if (fd_ >= 0)
            WriteAll(fd_, Now("%Y-%m-%d %H:%M:%S", true) + "   " + text + "\n");
    }
    void close() {
        line("Log closed.");
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// BL_DEMO_SETUP_ARGV: the arguments as received, for tests of what an installer is handed.
void RecordArguments(int argc, char** argv) {
    const char* file = std::getenv("BL_DEMO_SETUP_ARGV");
    if (file == nullptr || *file == '\0')
        return;
    Json::Value record(Json::arrayValue);
    for (int i = 0; i < argc; ++i)
        record.append(argv[i]);
    record.append(platform::ExecutablePath());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || !WriteAll(fd, Json::writeString(builder, record) + "\n")) {
        std::cerr << "bl-demo-setup: cannot record the arguments in " << file << "\n";
    }
    if (fd >= 0)
        ::close(fd);
}

// The running program's bytes without an appended signature: the product to install.
bool ReadProgram(std::string& bytes, std::string& error) {
    // The file this process runs from, even when its path names another file by now.
    const std::string self = platform::ExecutablePath();
    std::ifstream in("/proc/self/exe", std::ios::binary);
    if (self.empty() || !in) {
        error = "cannot read the setup program " + self;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    platform::MemoryByteSource source(bytes);
    platform::AppendedSignature trailer;
    if (platform::AppendedSignature::HasTrailer(source) &&
        platform::AppendedSignature::Parse(source, trailer).ok()) {
        bytes.resize(static_cast<size_t>(trailer.dataSize()));
    }
    return true;
}

bool InstallProduct(const std::string& folder, const std::string& target, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        error = "cannot create the install folder " + folder +
                (ec ? ": " + ec.message() : std::string(": not a folder"));
        return false;
    }
    std::string program;
    if (!ReadProgram(program, error))
        return false;
    // Written beside the target and renamed over it: a running old copy keeps its file.
    const std::string temp = target + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < program.size()) {
        ssize_t n = ::write(fd, program.data() + done, program.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0755) != 0 || ::close(fd) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot install " + target + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string UserName() {
    for (const char* name : {"SUDO_USER", "USER", "LOGNAME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return std::to_string(getuid());
}

// The uninstall keys: Inno Setup's own "{AppId}_is1" key where a 32-bit Inno package puts it
// (below WOW6432Node when that key exists, as the downloader's setInstalledLanguage expects),
// and the product's plain key "...\Uninstall\<Software_name>" that the downloader reads.
bool WriteUninstallKeys(const std::string& folder, const std::string& target,
                        const Options& options, const std::string& language, SetupLog& log,
                        std::string& error) {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    const std::wstring name = platform::Widen(kProductName);
    platform::RegKey probe;
    const bool wow = store.openKey(platform::RegHive::LocalMachine,
                                   L"SoftWare\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion"
                                   L"\\Uninstall",
                                   &probe) == platform::kRegSuccess;
    const std::wstring innoKey = std::wstring(wow ? L"SOFTWARE\\Wow6432Node" : L"SOFTWARE") +
                                 L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + name +
                                 L"}_is1";
    const std::wstring plainKey =
        L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    const std::vector<std::pair<std::wstring, std::string>> values = {
        {L"Inno Setup: Setup Version", "6.2.2 (bl-demo-setup)"},
        {L"Inno Setup: App Path", folder},
        {L"InstallLocation", folder + "/"},
        {L"Inno Setup: Icon Group", kProductName},
        {L"Inno Setup: User", UserName()},
        {L"Inno Setup: Language", language},
        {L"Inno Setup CodeFile: sptrack", options.spTrack},
        {L"DisplayName", kProductName},
        {L"DisplayIcon", target},
        {L"DisplayVersion", kProductVersion},
        {L"Publisher", kPublisher},
        {L"InstallDate", Now("%Y%m%d", false)},
    };
    for (const std::wstring& path : {innoKey, plainKey}) {
        platform::RegKey key;
        long status = store.createKey(platform::RegHive::LocalMachine, path, &key);
        for (size_t i = 0; status == platform::kRegSuccess && i < values.size(); ++i) {
            status = store.setValue(key, values[i].first,
                                    platform::RegValue::String(platform::Widen(values[i].second)));
        }
        if (status != platform::kRegSuccess) {
            error = "cannot write the registry key HKLM\\" + platform::Narrow(path) + " in " +
                    store.rootDir() + " (error " + std::to_string(status) + ")";
            return false;
        }
        log.line("Registry key written: HKLM\\" + platform::Narrow(path));
    }
    return true;
}

int Fail(SetupLog& log, int code, const std::string& message) {
    std::cerr << "bl-demo-setup: " << message << "\n";
    log.line("Fatal error: " + message);
    log.line("Setup exit code: " + std::to_string(code));
    log.close();
    return code;
}

int RunSetup(int argc, char** argv) {
    RecordArguments(argc, argv);
    Options options;
    std::string error;
    SetupLog log;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << "bl-demo-setup: " << error << "\n";
        return kExitBadArguments;
    }
    if (options.logPath) {
        std::string path = *options.logPath;
        if (path.empty()) {
            const char* temp = std::getenv("TMPDIR");
            path = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/Setup Log " +
                   Now("%Y-%m-%d %H%M%S", false) + ".txt";
        }
        log.open(path);
    }
    log.line("Setup version: bl-demo-setup, the Inno Setup package of " +
             std::string(kProductName) + " " + kProductVersion);
    log.line("Original Setup EXE filename: " + platform::ExecutablePath());
    log.line("Setup command line: " + JoinArguments(argc, argv, 1));
    for (const std::string& arg : options.ignored)
        log.line("Ignored an unknown switch: " + arg);
    if (!options.verySilent && !options.silent)
        log.line("Neither /VERYSILENT nor /SILENT: there is no wizard here; installing silently.");
    const std::string language = options.language.empty() ? "en" : options.language;
    log.line("Language: " + language + (options.language.empty() ? " (no /LANG)" : ""));
    log.line("Tracking value (/sptrack): " + options.spTrack);

    const std::string folder = CheckDir(options.dir, error);
    if (folder.empty())
        return Fail(log, kExitBadArguments, error);
    log.line("Dest dir: " + folder + "/");

    if (std::optional<long> sleepMs = EnvNumber("BL_DEMO_SETUP_SLEEP_MS");
        sleepMs && *sleepMs > 0) {
        log.line("Sleeping " + std::to_string(*sleepMs) + " ms (BL_DEMO_SETUP_SLEEP_MS).");
        std::this_thread::sleep_for(std::chrono::milliseconds(*sleepMs));
    }
    if (std::optional<long> code = EnvNumber("BL_DEMO_SETUP_EXIT")) {
        log.line("Exiting with code " + std::to_string(*code) +
                 " without installing (BL_DEMO_SETUP_EXIT).");
        log.close();
        return static_cast<int>(*code);
    }

    const std::string target = folder + "/" + kProductExe;
    log.line("Dest filename: " + target);
    if (!InstallProduct(folder, target, error))
        return Fail(log, kExitInstallFailed, error);
    if (!WriteUninstallKeys(folder, target, options, language, log, error))
        return Fail(log, kExitInstallFailed, error);
    log.line("Installation process succeeded.");
    log.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::ExecutableFileName() == kProductExe)
        return RunProduct(argc, argv);
    return RunSetup(argc, argv);
}
