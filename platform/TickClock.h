// The program's one millisecond clock (the tick count of the download engine and the window
// timers). Monotonic, 32 bits wide and wrapping like a tick count: compare ticks only through
// their unsigned difference. Tests install a clock of their own to drive time-outs.
#pragma once

#include <cstdint>

namespace platform {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t Now() const = 0;
};

// The tick count of the clock in use (the monotonic system clock unless a test replaced it).
uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap of the tick count.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) {
    return later - earlier;
}

// Replaces the clock for the whole process; null restores the system clock. The clock must
// outlive its use.
void SetTickClockForTesting(const TickClock* clock);

}  // namespace platform
