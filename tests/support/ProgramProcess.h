// A program run by a test as a process of its own: started with arguments and extra environment
// variables, its standard output and error in a file; ended in the destructor if still running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bltest {

class ProgramProcess {
public:
    // Starts `program`; `environment` entries replace or add to the test's own, and an entry
    // with an empty value removes the variable. With `ownProcessGroup` it leads a process group
    // of its own, as a job a shell starts.
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment,
                   const std::string& outputPath, bool ownProcessGroup = false);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code once it ended by itself within `timeoutMs`; nullopt while it still runs or
    // when a signal ended it.
    std::optional<int> waitExit(int timeoutMs);
    bool running();
    void signal(int number);
    // To every process of its own group, as a terminal's Ctrl+C reaches a job (nothing without
    // a group of its own).
    void signalGroup(int number);
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outputPath_;
};

// Checks `condition` every 20 ms until it holds or `timeoutMs` passed; its last answer.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

}  // namespace bltest
