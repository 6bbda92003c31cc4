/*
 * Answers questions about services and stops them by running `systemctl` as a child process. A
 * query goes through show to run, which captures the output under a deadline; propertyOf then
 * picks one property from it, and for the state ServiceStateOfActiveState maps the word to the
 * enum. Stopping uses run too, but looks only at the deadline and the exit code. Nothing is
 * cached, so each query or stop starts a new process. The only state that callers can change is
 * the override pointer, which Current consults before it falls back to the systemd object.
 */
#include "platform/ServiceControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Every query of the manager is bounded: a manager that does not answer counts as failing.
constexpr int kQueryTimeoutMs = 10000;

struct CommandResult {
    bool timedOut = false;  // still running at the deadline, then killed
    bool finished = false;  // started and exited on its own
    int exitCode = -1;
    std::string output;
};

// Runs a program found on PATH with `arguments`, its standard output captured and its other
// streams on /dev/null, for at most `timeoutMs`.
CommandResult run(const std::vector<std::string>& arguments, int timeoutMs) {
    // When the pipe or the spawn fails, the result goes back with timedOut and finished both
    // false, which the callers treat as a failure.
    CommandResult result;
    int out[2];
    // O_CLOEXEC closes both original pipe ends in the child when it executes; the copy that dup2
    // puts on descriptor 1 does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's own write end has to be closed too, otherwise read would never report the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // The time left is computed anew in each round, so neither a trickle of output nor an
        // interrupted poll moves the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd watch{out[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // end of output: the program is ending
        }
        // Beyond the limit the output is still read but dropped, because a full pipe would block
        // the child. The size is tested before the append, so at most 65535 + 4096 = 69631 bytes
        // are kept.
        if (result.output.size() < 65536) {
            result.output.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(out[0]);
    if (timedOut) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
    }
    // A killed child is waited for as well, or it would stay behind as a zombie.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code: finished stays false and exitCode stays -1.
    if (!timedOut && WIFEXITED(status)) {
        result.finished = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// The value of `key` in systemctl's "Key=value" lines; empty when absent.
std::string propertyOf(const std::string& output, const std::string& key) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(start, end - start);
        // The '=' directly after the key keeps a longer name with the same beginning from
        // matching. With key "LoadState" and line "LoadState=loaded", line[9] is '=' and the value
        // starts at index 10.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=') {
            return line.substr(key.size() + 1);
        }
        start = end + 1;
    }
    return {};
}

class Systemd : public ServiceControl {
public:
    bool managerAvailable() override {
        // systemd's own test for "booted with systemd".
        struct stat info {};
        return ::lstat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
    }

    bool serviceExists(const std::string& name) override {
        const CommandResult shown = show(name);
        const std::string load = propertyOf(shown.output, "LoadState");
        // `systemctl show` exits with 0 for an unknown unit too, so LoadState has to decide. A
        // masked unit counts as existing.
        return shown.finished && shown.exitCode == 0 && !load.empty() && load != "not-found";
    }

    std::optional<ServiceState> queryState(const std::string& name) override {
        const CommandResult shown = show(name);
        if (!shown.finished || shown.exitCode != 0) {
            return std::nullopt;
        }
        return ServiceStateOfActiveState(propertyOf(shown.output, "ActiveState"));
    }

    StopResult stopAndWait(const std::string& name, int timeoutMs) override {
        // Without --no-block systemctl returns once the stop job has finished, so the wait
        // blocks on the manager itself. At the deadline the job goes on inside the manager.
        const CommandResult stopped =
            run({"systemctl", "stop", "--no-ask-password", "--", name}, timeoutMs);
        if (stopped.timedOut) {
            return StopResult::Pending;
        }
        // Refused also covers a systemctl that could not be started or was ended by a signal.
        return stopped.finished && stopped.exitCode == 0 ? StopResult::Stopped
                                                         : StopResult::Refused;
    }

private:
    static CommandResult show(const std::string& name) {
        // The "--" ends the options, so a name that begins with a dash is still read as a unit
        // name.
        return run(
            {"systemctl", "show", "--property=LoadState", "--property=ActiveState", "--", name},
            kQueryTimeoutMs);
    }
};

std::atomic<ServiceControl*> gOverride{nullptr};

}  // namespace

std::optional<ServiceState> ServiceStateOfActiveState(const std::string& activeState) {
    if (activeState == "active" || activeState == "reloading") {
        return ServiceState::Running;
    }
    if (activeState == "inactive" || activeState == "failed") {
        return ServiceState::Stopped;
    }
    if (activeState == "activating") {
        return ServiceState::StartPending;
    }
    if (activeState == "deactivating") {
        return ServiceState::StopPending;
    }
    // The empty text that propertyOf gives for an absent property ends up here as well.
    return std::nullopt;
}

ServiceControl& ServiceControl::Current() {
    static Systemd systemd;
    ServiceControl* replaced = gOverride.load();
    return replaced != nullptr ? *replaced : systemd;
}

void SetServiceControlForTesting(ServiceControl* control) {
    gOverride.store(control);
}

}  // namespace platform
