/*
 * Starts child processes, waits for them and lists the processes of the system. A child starts
 * either from a path through posix_spawn or from an already open program file through fork and
 * execveat; both ways give it its own process group and open a process descriptor for it. From
 * then on reap is the one place that collects the exit status, and exited_ records that this has
 * happened. The process list comes from /proc unless a test has set its own.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/CommandLine.h"
#include "platform/ExecReport.h"
#include "platform/ProgramFile.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {
namespace {

std::mutex gListLock;
// An optional, so that a test can set an empty list, which differs from having no override.
std::optional<std::vector<ProcessEntry>> gListOverride;

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    // Called by number, so it needs no library wrapper. A kernel without the call gives -1, and
    // bounded waits on that child then fail.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string exeFileNameOf(const std::string& procDir) {
    char target[4096];
    // readlink does not terminate its result, so the name is built from the returned length.
    const ssize_t length = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        constexpr std::string_view kDeleted = " (deleted)";
        // The kernel adds this suffix once the running file has been removed or replaced:
        // "/opt/tool (deleted)" has to give "tool".
        if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
            path.resize(path.size() - kDeleted.size());
        }
        return baseName(path);
    }
    // Other users' processes hide their executable link; the command line still names it.
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string first;
    // The arguments in cmdline are separated by zero bytes, so this reads just the first. It is
    // empty for kernel threads, which leaves the name in comm.
    std::getline(cmdline, first, '\0');
    if (!first.empty()) {
        return baseName(first);
    }
    std::ifstream comm(procDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<ProcessEntry> readProcList() {
    std::vector<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return entries;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are a positive number throughout are processes: "123" passes, "self" and
        // "12a" do not.
        if (pid <= 0 || end == entry->d_name || *end != '\0') {
            continue;
        }
        std::string name = exeFileNameOf(std::string("/proc/") + entry->d_name);
        if (!name.empty()) {  // a process that ended meanwhile has nothing left to read
            entries.push_back({static_cast<ProcessId>(pid), std::move(name)});
        }
    }
    ::closedir(proc);
    return entries;
}

// argv[0] and the arguments of a Windows-style parameter text.
std::vector<std::string> ArgumentsOf(const std::string& program, std::wstring_view parameters) {
    std::vector<std::string> arguments{program};
    for (const auto& argument : SplitArguments(parameters)) {
        arguments.push_back(Narrow(argument));
    }
    return arguments;
}

// Runs in the child of a fork: only system calls up to the exec. The child gets a process group
// of its own, as a spawned one does.
[[noreturn]] void ExecOpenFile(int programFd, const char* workingDir, char** argv,
                               const ExecReport& report) {
    if (::setpgid(0, 0) == 0 && (workingDir == nullptr || ::chdir(workingDir) == 0)) {
        ::syscall(SYS_execveat, programFd, "", argv, environ, AT_EMPTY_PATH);
    }
    // A successful exec does not return, so getting here means that the process group, the folder
    // change or the exec failed.
    report.failInChild();
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& application,
                                                  std::wstring_view parameters,
                                                  const std::string& workingDir, int* error) {
    std::vector<std::string> arguments = ArgumentsOf(application, parameters);
    std::vector<char*> argv = PointersTo(arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty()) {
        // The change of folder takes place in the child; this process keeps its own working
        // directory.
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    // A process group of its own: a terminal's interrupt or hang-up reaches the downloader,
    // which decides what happens, and never cuts an installer half-way.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group numbered after the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int result =
        ::posix_spawn(&pid, application.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        if (error) {
            *error = result;
        }
        return nullptr;
    }
    // A child that has not been collected keeps its pid, so the descriptor opened now refers to
    // this very child.
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, openPidFd(pid)));
}

// Runs the file behind the open descriptor, so a later change of what the path names does not
// alter what is started. The path serves only as argv[0].
std::unique_ptr<ChildProcess> ChildProcess::Start(const ProgramFile& program,
                                                  std::wstring_view parameters,
                                                  const std::string& workingDir, int* error) {
    // The argument strings are prepared before the fork, since the child of a process with several
    // threads must not allocate memory before its exec.
    std::vector<std::string> arguments = ArgumentsOf(program.path(), parameters);
    std::vector<char*> argv = PointersTo(arguments);
    const char* folder = workingDir.empty() ? nullptr : workingDir.c_str();
    const auto fail = [error](int code) -> std::unique_ptr<ChildProcess> {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    ExecReport report;
    if (report.openError() != 0) {
        return fail(report.openError());
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        return fail(errno);
    }
    if (pid == 0) {
        ExecOpenFile(program.descriptor(), folder, argv.data(), report);
    }
    auto child = std::unique_ptr<ChildProcess>(new ChildProcess(pid, openPidFd(pid)));
    // Waits for the outcome of the exec, so a program that cannot be run is reported here and not
    // as a child that ended early. The failed child is collected at once and leaves no zombie.
    if (const int execError = report.waitForExec(); execError != 0) {
        child->reap(0);
        return fail(execError);
    }
    return child;
}

ChildProcess::~ChildProcess() {
    // Does not block: a child that has ended is collected, one still running is left to run.
    if (!exited_) {
        reap(WNOHANG);
    }
    if (pidFd_ >= 0) {
        ::close(pidFd_);
    }
}

bool ChildProcess::reap(int options) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(static_cast<pid_t>(pid_), &status, options);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, waitpid returns 0 while the child is still running, which also ends up here as
    // "not collected".
    if (done != pid_) {
        return false;
    }
    exited_ = true;
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGTERM, number
    // 15, gives 143.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

ChildProcess::WaitResult ChildProcess::wait(int timeoutMs) {
    // The status can be collected just once, so later calls answer from the stored result.
    if (exited_) {
        return WaitResult::Exited;
    }
    // A negative timeout waits without limit and needs no process descriptor.
    if (timeoutMs < 0) {
        return reap(0) ? WaitResult::Exited : WaitResult::Failed;
    }
    if (pidFd_ >= 0) {
        pollfd watch{pidFd_, POLLIN, 0};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            // Recomputed in each round, so interruptions by signals do not lengthen the wait. It
            // is held at zero or above because a negative value would make poll wait forever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready =
                ::poll(&watch, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (ready > 0) {
                // The descriptor becomes readable when the process ends, so this waitpid has a
                // status to collect.
                return reap(0) ? WaitResult::Exited : WaitResult::Failed;
            }
            if (ready == 0) {
                return WaitResult::TimedOut;
            }
            if (errno != EINTR) {
                return WaitResult::Failed;
            }
        }
    }
    return WaitResult::Failed;  // a bounded wait needs a process descriptor (Linux 5.3 and later)
}

bool ChildProcess::terminate() {
    // Once the child has been collected its pid may belong to another process, so no signal is
    // sent then.
    return !exited_ && ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0;
}

ProcessId CurrentProcessId() {
    return ::getpid();
}

int64_t CurrentThreadId() {
    // The kernel's thread id, not the pthread handle; in the main thread it equals the process id.
    return ::gettid();
}

std::vector<ProcessEntry> ListProcesses() {
    {
        // The lock covers just the copy of the override and is released before the slower walk
        // through /proc.
        std::lock_guard<std::mutex> guard(gListLock);
        if (gListOverride) {
            return *gListOverride;
        }
    }
    return readProcList();
}

// Passing nullopt brings back the real list.
void SetProcessListForTesting(std::optional<std::vector<ProcessEntry>> list) {
    std::lock_guard<std::mutex> guard(gListLock);
    gListOverride = std::move(list);
}

}  // namespace platform
