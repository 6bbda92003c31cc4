/*
 * A flag guarded by a mutex holds the signal, and the condition variable only wakes waiters to
 * look at it. Several Set calls before a wait therefore merge into one signal.
 */
#include "platform/AutoResetEvent.h"

namespace platform {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void AutoResetEvent::Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::WaitFor(long long milliseconds) {
    std::unique_lock<std::mutex> guard(lock_);
    // The flag is tested once more at the deadline, so a signal that came in just then still
    // counts.
    if (!changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

}  // namespace platform
