/*
 * Latches a flag under a mutex and wakes every waiter; both waits test the flag itself, so one
 * that begins after stop() returns at once.
 */
#include "tools/bl-sim/StopSignal.h"

namespace blsim {

void StopSignal::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_; });
}

}  // namespace blsim
