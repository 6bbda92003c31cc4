/*
 * Judges requests from a snapshot and keeps no state between calls. For each running request
 * Stalled takes the start of its silence and its quiet limit, and once the limit is reached looks
 * for another connection that delivered meanwhile.
 */
#include "src/engine/StallWatch.h"

#include <algorithm>

namespace {

bool HasBytes(const StallWatch::Request& request) {
    return request.bytes > 0 && request.lastByte != StallWatch::Clock::time_point{};
}

StallWatch::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<StallWatch::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

StallWatch::Clock::time_point StallWatch::SilentSince(const Request& request) {
    return HasBytes(request) ? request.lastByte : request.started;
}

StallWatch::Clock::duration StallWatch::QuietLimit(const Request& request, double perConnectionRate,
                                                   Clock::duration usualFirstByte) {
    double rate = perConnectionRate > 0 ? perConnectionRate : 0;
    if (HasBytes(request) && request.firstByte != Clock::time_point{}) {
        const Clock::duration span = request.lastByte - request.firstByte;
        if (span >= kOwnRateSpan && request.bytes >= kOwnRateBytes) {
            // The span is at least kOwnRateSpan here, so the division is never by zero.
            const double own = request.bytes / std::chrono::duration<double>(span).count();
            // The slower rate gives the longer limit. With 64 KiB/s of its own against 256 KiB/s
            // per connection, the 128 KiB take 2 s; at 1 MiB/s they take 125 ms, and the 500 ms
            // floor applies.
            rate = rate > 0 ? std::min(rate, own) : own;
        }
    }
    Clock::duration limit = kFloor;
    if (rate > 0) {
        limit = std::max(limit, Seconds(kQuietBytes / rate));
    }
    if (!HasBytes(request)) {
        // A usual wait of 400 ms allows 1.6 s; one of 100 ms gives 400 ms, which the floor raises
        // to 1 s.
        limit = std::max(
            {limit, Clock::duration(kFirstByteFloor),
             std::chrono::duration_cast<Clock::duration>(usualFirstByte * kFirstByteFactor)});
    }
    return limit;
}

std::vector<size_t> StallWatch::Stalled(const std::vector<Request>& requests, Clock::time_point now,
                                        double perConnectionRate, Clock::duration usualFirstByte) {
    std::vector<size_t> stalled;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& request = requests[i];
        if (!request.inTransfer) {
            continue;
        }
        const Clock::time_point since = SilentSince(request);
        const Clock::duration limit = QuietLimit(request, perConnectionRate, usualFirstByte);
        if (now - since < limit) {
            continue;
        }
        // Others flowed while this one was silent: some other connection delivered bytes over
        // at least half the limit within this one's silence (connections that all wake up from
        // one pause at once do not count for each other).
        const bool othersFlowed =
            std::any_of(requests.begin(), requests.end(), [&](const Request& other) {
                // Measures the overlap of the other's delivery with this silence; it is negative
                // when the other stopped before the silence began. For a limit of 2 s the overlap
                // must reach 1 s. The other request need not be running any more.
                return &other != &request && HasBytes(other) &&
                       std::min(other.lastByte, now) - std::max(other.firstByte, since) >=
                           limit / 2;
            });
        if (othersFlowed) {
            stalled.push_back(i);
        }
    }
    return stalled;
}
