// Started programs and the list of running ones. A program is started from its path and a
// Windows-style parameter text, split by the command-line rules (platform/CommandLine.h), so a
// command line built for the original system reaches it as the same arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProgramFile;

// A process as the system numbers it (wide enough for any system's numbers).
using ProcessId = int64_t;

// This process, and the calling thread as the system numbers it (for logs).
ProcessId CurrentProcessId();
int64_t CurrentThreadId();

class ChildProcess {
public:
    enum class WaitResult { Exited, TimedOut, Failed };

    // Starts `application` with argv[0] = application and the arguments of `parameters`, in
    // `workingDir` (empty: the current folder), in a process group of its own. Null when it
    // cannot be started; `error` then gets the errno value.
    static std::unique_ptr<ChildProcess> Start(const std::string& application,
                                               std::wstring_view parameters,
                                               const std::string& workingDir = {},
                                               int* error = nullptr);
    // Starts the program held open in `program` (argv[0] = the path it was opened by), in the
    // same way: what runs is that file, whatever its path names by now. A script gives ENOENT.
    static std::unique_ptr<ChildProcess> Start(const ProgramFile& program,
                                               std::wstring_view parameters,
                                               const std::string& workingDir = {},
                                               int* error = nullptr);
    // Reaps the child when it has ended; a running child keeps running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId pid() const { return pid_; }
    // Blocks until the child ends or `timeoutMs` passes (negative: no limit). A bounded wait
    // needs a process descriptor (Linux 5.3 and later); without one it gives Failed.
    WaitResult wait(int timeoutMs);
    bool hasExited() const { return exited_; }
    // The exit status; 128 + the signal number when a signal ended it.
    int exitCode() const { return exitCode_; }
    // Asks the child to end (SIGTERM).
    bool terminate();

private:
    ChildProcess(ProcessId pid, int pidFd) : pid_(pid), pidFd_(pidFd) {}
    bool reap(int options);

    ProcessId pid_;
    int pidFd_;
    bool exited_ = false;
    int exitCode_ = 0;
};

struct ProcessEntry {
    ProcessId pid = 0;
    std::string exeFileName;  // the file name of its executable, without the folder
};

// The running processes (a snapshot from /proc), or the list set for tests.
std::vector<ProcessEntry> ListProcesses();

// Tests fix the process list; nullopt returns to the real one.
void SetProcessListForTesting(std::optional<std::vector<ProcessEntry>> list);

}  // namespace platform
