// A tick clock that stands still until the test moves it; install it for the whole process with
// platform::SetTickClockForTesting (FakeTickClock::Installed does that for a scope).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/TickClock.h"

namespace bltest {

class FakeTickClock : public platform::TickClock {
public:
    explicit FakeTickClock(uint32_t start = 1000) : now_(start) {}
    uint32_t Now() const override { return now_.load(); }
    void Advance(uint32_t milliseconds) { now_ += milliseconds; }
    void Set(uint32_t tick) { now_ = tick; }

private:
    std::atomic<uint32_t> now_;
};

// Installs a FakeTickClock for the lifetime of this object.
class InstalledFakeTickClock : public FakeTickClock {
public:
    explicit InstalledFakeTickClock(uint32_t start = 1000) : FakeTickClock(start) {
        platform::SetTickClockForTesting(this);
    }
    ~InstalledFakeTickClock() override { platform::SetTickClockForTesting(nullptr); }
};

}  // namespace bltest
