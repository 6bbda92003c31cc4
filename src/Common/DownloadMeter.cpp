/*
 * Turns byte counts and ticks into download readings. A sample either starts a new download
 * through begin(), is absorbed silently, or reaches publish(), which computes speed, average and
 * time left. Two sets of marks drive this: the last seen bytes and arrival tick move as bytes
 * come, while the published bytes and tick move once per reading and so delimit the period that a
 * speed is measured over. The caller has to pass ticks from one clock, in order.
 */
#include "src/Common/DownloadMeter.h"

#include <algorithm>
#include <cmath>

#include "platform/TickClock.h"

namespace {

// The time left follows the clock while the estimate stays within this share of it (or this
// many seconds, for short times): a burst or a pause of a second does not move it.
constexpr double kSteadyShare = 0.2;
constexpr double kSteadySeconds = 3.0;
// Inside that band the shown time moves this part of the way towards the estimate.
constexpr double kTowardsEstimate = 0.25;

}  // namespace

int DownloadMeter::Reading::percent() const {
    if (total <= 0) {
        return 0;
    }
    // Clamped because a negative count would otherwise give a negative share; 999 of 1000 gives
    // 99, so 100 appears once the bytes are complete.
    return static_cast<int>(std::clamp<int64_t>(downloaded * 100 / total, 0, 100));
}

void DownloadMeter::reset() {
    const int downloads = reading_.download;
    const uint64_t number = reading_.number;
    *this = DownloadMeter();
    // Numbers keep counting, so a follower never takes a new download for one it has seen.
    reading_.download = downloads;
    reading_.number = number;
}

void DownloadMeter::begin(int64_t downloaded, int64_t total, uint32_t tick) {
    started_ = true;
    rateKnown_ = false;
    rate_ = 0;
    // Resumed bytes are the baseline here, so publish() can subtract them from the average.
    firstBytes_ = downloaded;
    firstTick_ = tick;
    lastSeenBytes_ = downloaded;
    lastArrivalTick_ = tick;
    publishedBytes_ = downloaded;
    publishedTick_ = tick;
    shownSecondsLeft_.reset();

    Reading fresh;
    fresh.total = std::max<int64_t>(total, 0);
    fresh.downloaded = fresh.total > 0 ? std::min(downloaded, fresh.total) : downloaded;
    fresh.complete = fresh.total > 0 && downloaded >= fresh.total;
    if (fresh.complete) {
        fresh.secondsLeft = 0;
    }
    fresh.download = reading_.download + 1;
    fresh.number = reading_.number + 1;
    reading_ = fresh;
}

bool DownloadMeter::sample(int64_t downloaded, int64_t total, uint32_t tick) {
    downloaded = std::max<int64_t>(downloaded, 0);
    // The total is clamped the same way as in begin(); otherwise a negative total would differ
    // from the stored 0 and restart the download at each sample.
    if (!started_ || std::max<int64_t>(total, 0) != reading_.total || downloaded < lastSeenBytes_) {
        begin(downloaded, total, tick);
        return true;
    }
    if (reading_.complete) {
        return false;
    }
    if (downloaded > lastSeenBytes_) {
        lastSeenBytes_ = downloaded;
        lastArrivalTick_ = tick;
    }
    const bool complete = reading_.total > 0 && downloaded >= reading_.total;
    // Completion skips the wait, so the final reading is not held back until a second has passed.
    if (!complete && platform::TicksBetween(publishedTick_, tick) < kReadingPeriodMs) {
        return false;
    }
    publish(tick);
    return true;
}

void DownloadMeter::publish(uint32_t tick) {
    const uint32_t periodMs = platform::TicksBetween(publishedTick_, tick);
    const int64_t arrived = lastSeenBytes_ - publishedBytes_;
    if (periodMs > 0) {
        const double measured = static_cast<double>(arrived) * 1000.0 / periodMs;
        if (!rateKnown_) {
            // The first second with bytes sets the speed; silence before it says nothing yet.
            if (arrived > 0) {
                rate_ = measured;
                rateKnown_ = true;
            }
        } else {
            // The weight depends on the period's length, so uneven sampling smooths alike: 1000 ms
            // gives 1 - e^-0.2, about 0.18 of the way, and 5000 ms about 0.63.
            const double weight = 1.0 - std::exp(-static_cast<double>(periodMs) / kSmoothingMs);
            rate_ += weight * (measured - rate_);
        }
    }

    Reading& r = reading_;
    r.downloaded = r.total > 0 ? std::min(lastSeenBytes_, r.total) : lastSeenBytes_;
    r.complete = r.total > 0 && lastSeenBytes_ >= r.total;
    const uint32_t elapsedMs = platform::TicksBetween(firstTick_, tick);
    r.averageBytesPerSecond =
        elapsedMs > 0 ? static_cast<double>(lastSeenBytes_ - firstBytes_) * 1000.0 / elapsedMs : 0;
    r.bytesPerSecond = rateKnown_ ? rate_ : 0;

    const bool stalled = platform::TicksBetween(lastArrivalTick_, tick) >= kStalledMs;
    if (r.complete) {
        shownSecondsLeft_ = 0;
    } else if (!rateKnown_ || rate_ <= 0 || r.total <= 0 || stalled) {
        shownSecondsLeft_.reset();
    } else {
        const double estimate = static_cast<double>(r.total - r.downloaded) / rate_;
        if (shownSecondsLeft_) {
            // Shown 101 s, one second later: 100 expected, band 20. An estimate of 116 lies inside
            // and pulls towards 104, but the minimum with the old value holds 101, so within the
            // band the time does not rise.
            const double expected = std::max(*shownSecondsLeft_ - periodMs / 1000.0, 0.0);
            const double band = std::max(kSteadySeconds, expected * kSteadyShare);
            if (std::fabs(estimate - expected) <= band) {
                const double towards = expected + kTowardsEstimate * (estimate - expected);
                shownSecondsLeft_ = std::max(std::min(*shownSecondsLeft_, towards), 0.0);
            } else {
                shownSecondsLeft_ = estimate;
            }
        } else {
            shownSecondsLeft_ = estimate;
        }
    }
    r.secondsLeft.reset();
    if (shownSecondsLeft_) {
        // Capped before the cast, since converting a double beyond the range of uint32_t is
        // undefined; a tiny rate can produce one.
        const double seconds = std::min(std::round(*shownSecondsLeft_), 4294967295.0);
        r.secondsLeft = static_cast<uint32_t>(seconds);
    }
    ++r.number;
    publishedBytes_ = lastSeenBytes_;
    publishedTick_ = tick;
}
