// How a forked child tells its parent whether it became the program: a pipe that closes on exec.
// An exec that succeeds closes it empty; a step in the child that fails writes its errno first.
#pragma once

#include <string>
#include <vector>

namespace platform {

class ExecReport {
public:
    // Opens the pipe (close-on-exec); openError() tells when that failed.
    ExecReport();
    ~ExecReport();
    ExecReport(const ExecReport&) = delete;
    ExecReport& operator=(const ExecReport&) = delete;

    // 0 when the report can be used, else the errno of making the pipe.
    int openError() const { return openError_; }
    // In the child: sends errno and ends the child with status 127. Only system calls.
    [[noreturn]] void failInChild() const;
    // In the parent once the child is forked: waits until the child has run its exec or failed.
    // 0 when the exec succeeded, else the errno the child sent (ECHILD for none).
    int waitForExec();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    int openError_ = 0;
};

// The pointers an exec takes: one per text, then a null pointer.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

}  // namespace platform
