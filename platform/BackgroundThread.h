// A thread that runs one job to its end without anyone joining it, as the program's background
// jobs do (they may outlive the window that started them). The handle tells whether the job is
// still running and lets a caller wait for its end with a time limit.
#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace platform {

class BackgroundThread {
public:
    BackgroundThread() = default;

    // Starts `job` on a new thread; false when no thread could be made (the job does not run).
    bool Start(std::function<void()> job);
    // True between Start and the end of the job.
    bool Running() const;
    // Waits for the end of the job; true when it has ended (or none was started).
    bool WaitFor(std::chrono::milliseconds limit) const;
    // True while any job of the process runs: the process then ends without tearing down what
    // those jobs may still use.
    static bool AnyRunning();

private:
    std::shared_future<void> done_;
};

}  // namespace platform
