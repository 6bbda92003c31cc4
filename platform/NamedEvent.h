// A manual-reset event in the manner of the kernel's named events: created once per name in the
// process (a second creation with the same name opens the same event) and waited on with a
// bound. Usage reporting uses a pair of them as locks around its queues: "taking" means waiting
// for the signalled state and resetting it, "releasing" means setting it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class NamedEvent {
public:
    // The event called `name`, created in the given state when no event of that name is alive
    // in the process, otherwise the existing one (its state untouched). The event lives while
    // any holder keeps the pointer.
    static std::shared_ptr<NamedEvent> Create(const std::string& name, bool initiallySignalled);

    explicit NamedEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void Set();
    void Reset();
    // Waits at most `timeout` for the signalled state; true when it was reached.
    bool Wait(std::chrono::milliseconds timeout);
    // Waits like Wait and resets the event in the same step, so that of two waiters only one
    // passes: the lock form of the event.
    bool WaitAndReset(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

// RAII form of the lock use: takes the event (WaitAndReset) on construction and sets it again on
// destruction when it was taken.
class NamedEventLock {
public:
    NamedEventLock(NamedEvent& event, std::chrono::milliseconds timeout)
        : event_(event), taken_(event.WaitAndReset(timeout)) {}
    ~NamedEventLock() {
        if (taken_) {
            event_.Set();
        }
    }
    NamedEventLock(const NamedEventLock&) = delete;
    NamedEventLock& operator=(const NamedEventLock&) = delete;

    bool taken() const { return taken_; }

private:
    NamedEvent& event_;
    bool taken_;
};

}  // namespace platform
