// Tells a stalled connection from a slow one. A running request has stalled when it has
// delivered nothing for longer than its quiet limit while another connection of the download
// delivered bytes over at least half that time (when every connection is silent, the network or
// the server is, and moving segments would not help). The quiet limit follows the pace of the
// connection: the time its slower measured rate (its own, or the download's per connection) needs
// for kQuietBytes, and never less than kFloor, so a slow but steady link is never taken for a
// stalled one. A request that has not had its first byte yet waits at least kFirstByteFactor times
// the usual wait for one, and never less than kFirstByteFloor.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFloor{500};
    static constexpr std::chrono::milliseconds kFirstByteFloor{1000};
    static constexpr double kFirstByteFactor = 4;
    static constexpr int64_t kQuietBytes = 128 * 1024;
    // A connection's own rate counts once it was measured over this long and this many bytes.
    static constexpr std::chrono::milliseconds kOwnRateSpan{250};
    static constexpr int64_t kOwnRateBytes = 64 * 1024;

    // One connection as the watch sees it: its running request, or the last one that ended.
    struct Request {
        bool inTransfer = false;  // running, with bytes still to deliver
        Clock::time_point started{};
        Clock::time_point firstByte{};  // the clock's epoch while none has arrived
        Clock::time_point lastByte{};
        int64_t bytes = 0;
    };

    // The running requests of `requests` that have stalled at `now` (their indexes).
    // `perConnectionRate`: the download's bytes per second per running request (0: unknown);
    // `usualFirstByte`: how long requests here wait for their first byte.
    static std::vector<size_t> Stalled(const std::vector<Request>& requests, Clock::time_point now,
                                       double perConnectionRate, Clock::duration usualFirstByte);

    // How long `request` may stay silent.
    static Clock::duration QuietLimit(const Request& request, double perConnectionRate,
                                      Clock::duration usualFirstByte);
    // Since when `request` has been silent: its latest byte, or its start before the first.
    static Clock::time_point SilentSince(const Request& request);
};
