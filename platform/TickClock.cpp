/*
 * Serves ticks from the monotonic system clock, or from a replacement held in an atomic pointer so
 * that threads can read it during a swap.
 */
#include "platform/TickClock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

class MonotonicTickClock : public TickClock {
public:
    uint32_t Now() const override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // 5 s and 250000000 ns give 5250; the cast below wraps after about 49.7 days.
        const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }
};

const MonotonicTickClock kSystemClock;
std::atomic<const TickClock*> gClock{nullptr};

}  // namespace

uint32_t GetTickCount() {
    const TickClock* clock = gClock.load(std::memory_order_acquire);
    return clock ? clock->Now() : kSystemClock.Now();
}

void SetTickClockForTesting(const TickClock* clock) {
    gClock.store(clock, std::memory_order_release);
}

}  // namespace platform
