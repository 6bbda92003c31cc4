/*
 * Spawns a program with a merged environment and its output sent to a file, then tracks it until
 * it ends. Control runs through running(), which polls without blocking and stores the exit status
 * once; waitExit, the signal methods and the destructor rely on it.
 */
#include "tests/support/ProgramProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace bltest {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // A last check after the deadline catches a condition that came true since the loop
            // tested it, so even a timeout of 0 tests it at least once.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ProgramProcess::ProgramProcess(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::string& outputPath, bool ownProcessGroup)
    : outputPath_(outputPath) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : variables) {
        envTexts.push_back(name + "=" + value);
    }
    // The pointers refer to the strings in envTexts, so they are collected only after that vector
    // has stopped growing; an earlier reallocation would leave them dangling.
    std::vector<char*> envp;
    for (std::string& text : envTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open above: standard error becomes a copy of the already redirected standard
    // output, and both share one file offset.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
    // While running() is true the child has not been reaped, so its pid cannot have passed to
    // another process.
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ProgramProcess::running() {
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
    // A successful waitpid reaps the child and can't be repeated, so the status is kept at once
    // and later calls return early.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ProgramProcess::waitExit(int timeoutMs) {
    WaitFor([this] { return !running(); }, timeoutMs);
    // A program that never started has no status and also ends here, without waiting for the
    // timeout.
    if (!status_ || !WIFEXITED(*status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*status_);
}

void ProgramProcess::signal(int number) {
    if (running()) {
        ::kill(pid_, number);
    }
}

void ProgramProcess::signalGroup(int number) {
    // The child leads its own group only if its group id equals its pid; otherwise it shares the
    // test's group.
    if (running() && ::getpgid(pid_) == pid_) {
        ::kill(-pid_, number);
    }
}

std::string ProgramProcess::output() const {
    return ReadFile(outputPath_);
}

}  // namespace bltest
