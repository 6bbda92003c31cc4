// The simulator's shutdown flag. Handlers that hold a connection on purpose (stalls, slow links)
// wait on it, so a stop ends them at once instead of after their full delay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace blsim {

class StopSignal {
public:
    void stop();
    bool stopped() const;

    // Waits for `duration` or until stop(); true when the whole duration passed.
    bool sleepFor(std::chrono::milliseconds duration);
    // Waits for stop().
    void wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace blsim
