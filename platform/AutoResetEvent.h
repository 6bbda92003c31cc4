// An auto-reset event: Set() lets exactly one waiter through (or the next one to wait when none
// waits yet); the event stays signalled until a wait consumes it, so a signal is never lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
    void Set();
    // Blocks until signalled.
    void Wait();
    // Blocks until signalled or until `milliseconds` have passed; true when signalled.
    bool WaitFor(long long milliseconds);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace platform
