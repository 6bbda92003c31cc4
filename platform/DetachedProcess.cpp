#include "platform/DetachedProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ExecReport.h"

extern char** environ;

namespace platform {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program as execve needs it: a name without '/' is looked up in PATH here, before the
// fork, so the child does nothing but system calls.
std::string ResolveProgram(const std::string& program, bool searchPath) {
    if (!searchPath || program.empty() || program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + program;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return program;  // not found: execve reports ENOENT
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The environment of the started program: ours, with the user's own identity and session when
// it runs as another user.
std::vector<std::string> EnvironmentFor(const std::optional<InvokingUser>& user) {
    std::vector<std::string> result;
    if (!user) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            result.emplace_back(*entry);
        }
        return result;
    }
    const std::string runtimeDir = "/run/user/" + std::to_string(user->uid);
    const bool hasRuntimeDir = IsDirectory(runtimeDir);
    std::vector<std::pair<std::string, std::string>> replaced = {
        {"HOME", user->home},
        {"USER", user->name},
        {"LOGNAME", user->name},
        {"SHELL", user->shell},
    };
    if (hasRuntimeDir) {
        replaced.emplace_back("XDG_RUNTIME_DIR", runtimeDir);
        replaced.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtimeDir + "/bus");
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool isReplaced = false;
        for (const auto& [key, value] : replaced) {
            isReplaced = isReplaced || key == name;
        }
        // Root's runtime folder and bus are not the user's to use.
        if (!isReplaced && name != "XDG_RUNTIME_DIR" && name != "DBUS_SESSION_BUS_ADDRESS") {
            result.push_back(text);
        }
    }
    for (const auto& [key, value] : replaced) {
        result.push_back(key + "=" + value);
    }
    return result;
}

// Runs in the grandchild: only system calls from here to the exec.
[[noreturn]] void BecomeProgram(const DetachedStart& start, const char* program, char** argv,
                                char** envp, const ExecReport& report) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.runAs) {
        const InvokingUser& user = *start.runAs;
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
            ::setuid(user.uid) != 0) {
            report.failInChild();
        }
        // A dropped user must not be able to take root back.
        if (::setuid(0) == 0) {
            errno = EPERM;
            report.failInChild();
        }
    }
    if (!start.workingDir.empty() && ::chdir(start.workingDir.c_str()) != 0) {
        report.failInChild();
    }
    if (start.silent) {
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(nothing, 1) < 0 ||
            ::dup2(nothing, 2) < 0) {
            report.failInChild();
        }
        if (nothing > 2) {
            ::close(nothing);
        }
    }
    ::execve(program, argv, envp);
    report.failInChild();
}

}  // namespace

int StartDetached(const DetachedStart& start) {
    if (start.argv.empty() || start.argv.front().empty()) {
        return ENOENT;
    }
    const std::string program = ResolveProgram(start.argv.front(), start.searchPath);
    std::vector<std::string> arguments = start.argv;
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<std::string> environment = EnvironmentFor(start.runAs);
    std::vector<char*> envp = PointersTo(environment);

    ExecReport report;
    if (report.openError() != 0) {
        return report.openError();
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        return errno;
    }
    if (middle == 0) {
        // The middle process only forks the program and ends, so the program is handed to
        // init and never waits as our zombie.
        const pid_t programPid = ::fork();
        if (programPid < 0) {
            report.failInChild();
        }
        if (programPid == 0) {
            BecomeProgram(start, program.c_str(), argv.data(), envp.data(), report);
        }
        ::_exit(0);
    }
    const int error = report.waitForExec();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (error != 0) {
        return error;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return ECHILD;
    }
    return 0;
}

}  // namespace platform
