/*
 * Checks how stalled connections are told apart from slow ones, using simulated time instead of
 * real waiting. Link describes when bytes arrive, Sample turns it into the request a scheduler
 * would see at a given moment, and Watch repeats that every 100 ms and notes when
 * StallWatch::Stalled first names each link. The other two tests build requests by hand, to pin
 * the role of a finished connection and the exact quiet limit. All times are offsets from a fixed
 * start, so the results do not depend on the machine's speed.
 */
#include "src/engine/StallWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = StallWatch::Clock;
using std::chrono::milliseconds;

// A connection as the scheduler samples it: bytes arrive in pieces of `piece` every `every` from
// `from` on, until `stopsAt` (a stall) or for ever.
struct Link {
    milliseconds from;
    milliseconds every;
    int64_t piece;
    // The default is only ever compared, never added to a time point, so its size cannot overflow.
    milliseconds stopsAt = milliseconds::max();
};

StallWatch::Request Sample(const Link& link, Clock::time_point start, milliseconds now) {
    StallWatch::Request request;
    request.inTransfer = true;
    request.started = start;
    // From stopsAt on the sampled time stands still, so the byte count and last arrival freeze
    // while the caller's clock runs on.
    const milliseconds until = std::min(now, link.stopsAt);
    // Before the first piece the request keeps zero bytes and default time points, which is how
    // the hand-written cases below express "no byte yet" too.
    if (until < link.from) {
        return request;
    }
    // The first piece lands at `from` itself, hence the + 1. For a link from 150 ms with a piece
    // every 250 ms, at 1000 ms: 850 / 250 = 3, so 4 pieces have come, the last at 150 + 3 * 250 =
    // 900 ms.
    const int64_t pieces = (until - link.from) / link.every + 1;
    request.bytes = pieces * link.piece;
    request.firstByte = start + link.from;
    request.lastByte = start + link.from + (pieces - 1) * link.every;
    return request;
}

// Runs the links in passes of 100 ms (as the scheduler does) for `length`; the time at which
// each link is first found stalled (-1: never).
std::vector<long long> Watch(const std::vector<Link>& links, milliseconds length,
                             double perConnectionRate, milliseconds usualFirstByte) {
    const Clock::time_point start{};
    std::vector<long long> foundAt(links.size(), -1);
    for (milliseconds now{100}; now <= length; now += milliseconds(100)) {
        std::vector<StallWatch::Request> requests;
        for (const Link& link : links) {
            requests.push_back(Sample(link, start, now));
        }
        // Requests are built in the order of the links, so a returned index fits foundAt directly.
        for (const size_t index :
             StallWatch::Stalled(requests, start + now, perConnectionRate, usualFirstByte)) {
            // Later passes may name the same link again; only the first time is kept.
            if (foundAt[index] < 0) {
                foundAt[index] = now.count();
            }
        }
    }
    return foundAt;
}

TEST(StallWatchTest, StalledConnectionAmongFlowingOnesIsFoundAndASlowSteadyLinkNever) {
    const double mib = 1048576;
    const Link fast{milliseconds(150), milliseconds(2), 16384};    // 8 MiB/s in TLS records
    const Link slow{milliseconds(150), milliseconds(250), 16384};  // 64 KiB/s
    struct Case {
        const char* name;
        std::vector<Link> links;
        double perConnectionRate;
        std::vector<long long> foundAt;
    };
    // In the first case the last piece comes at exactly 1000 ms and the link is found at 1500, so
    // a quiet time equal to the 500 ms floor already counts. The slow link that stops passes its
    // limit at about 4.73 s, and the next pass is at 4800. For the missing first byte, four times
    // the usual 150 ms is only 600 ms, so the floor of 1000 ms decides.
    const Case cases[] = {
        {"one of four stops mid-request: found after the floor",
         {fast, fast, {milliseconds(150), milliseconds(2), 16384, milliseconds(1000)}, fast},
         8 * mib,
         {-1, -1, 1500, -1}},
        {"every connection at 64 KiB/s: never",
         {slow, slow, slow, slow},
         64 * 1024,
         {-1, -1, -1, -1}},
        {"a 64 KiB/s connection among fast ones: never",
         {fast, fast, slow, fast},
         6 * mib,
         {-1, -1, -1, -1}},
        // 12 pieces in 2.75 s: 128 KiB take 1.83 s after the last one at 2.9 s.
        {"a slow connection that stops: after the time it needs for 128 KiB",
         {fast, fast, {milliseconds(150), milliseconds(250), 16384, milliseconds(3000)}, fast},
         6 * mib,
         {-1, -1, 4800, -1}},
        {"every connection stops at once (the network): none",
         {{milliseconds(150), milliseconds(2), 16384, milliseconds(1000)},
          {milliseconds(150), milliseconds(2), 16384, milliseconds(1000)}},
         8 * mib,
         {-1, -1}},
        {"every connection waits for its first byte, one a little longer: none",
         {{milliseconds(5000), milliseconds(2), 16384},
          {milliseconds(5000), milliseconds(2), 16384},
          {milliseconds(5050), milliseconds(2), 16384}},
         8 * mib,
         {-1, -1, -1}},
        {"no first byte while the others flow: after the first-byte floor",
         {fast, fast, {milliseconds(100000), milliseconds(2), 16384}, fast},
         8 * mib,
         {-1, -1, 1000, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Watch(c.links, milliseconds(8000), c.perConnectionRate, milliseconds(150)),
                  c.foundAt)
            << c.name;
    }
}

TEST(StallWatchTest, ConnectionThatStopsAfterTheOthersFinishedIsFoundWhenTheyFlowedLongEnough) {
    const Clock::time_point start{};
    // Quiet for 600 ms at the time of the check, this request is past the 500 ms floor. What
    // remains to be decided is whether the other connection proves that the network still worked
    // after 900 ms; it flowed 400 ms longer here and only 50 ms longer in the second half.
    StallWatch::Request stalled{true, start, start + milliseconds(100), start + milliseconds(900),
                                4 << 20};
    // The other connection's request ended (it is not in transfer) well after the stall began.
    StallWatch::Request finished{false, start, start + milliseconds(100),
                                 start + milliseconds(1300), 8 << 20};
    EXPECT_EQ(StallWatch::Stalled({stalled, finished}, start + milliseconds(1500), 8 << 20,
                                  milliseconds(100)),
              std::vector<size_t>{0});
    // It ended right after the stall began: nothing shows that this connection alone is stuck.
    finished.lastByte = start + milliseconds(950);
    EXPECT_TRUE(StallWatch::Stalled({stalled, finished}, start + milliseconds(1500), 8 << 20,
                                    milliseconds(100))
                    .empty());
}

TEST(StallWatchTest, QuietLimitFollowsTheSlowerRateAndTheWaitForAFirstByte) {
    // An hour past the clock's epoch keeps start distinct from the default time point that stands
    // for "no byte yet".
    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    struct Case {
        const char* name;
        StallWatch::Request request;
        double perConnectionRate;
        milliseconds usualFirstByte;
        milliseconds limit;
    };
    // The limit is the time 128 KiB take at the slower of the two rates, but at least the floor.
    // The short-span case would measure 1 KiB in 100 ms, about 10 KiB/s, and allow 12.8 s; it
    // expects 500 ms, so that rate is ignored. The second case shows that the download's rate also
    // counts before the first byte: the usual wait is zero, yet the limit is 2 s.
    const Case cases[] = {
        {"fast: the floor",
         {true, start, start, start + milliseconds(1000), 8 << 20},
         8 << 20,
         milliseconds(50),
         milliseconds(500)},
        {"the download's rate: 128 KiB at 64 KiB/s",
         {true, start, {}, {}, 0},
         65536,
         milliseconds(0),
         milliseconds(2000)},
        {"its own slower rate: 128 KiB at 32 KiB/s",
         {true, start, start, start + milliseconds(4000), 128 << 10},
         1 << 20,
         milliseconds(50),
         milliseconds(4000)},
        {"own rate over too short a span is not used",
         {true, start, start, start + milliseconds(100), 1 << 10},
         8 << 20,
         milliseconds(50),
         milliseconds(500)},
        {"no first byte: four times the usual wait",
         {true, start, {}, {}, 0},
         8 << 20,
         milliseconds(600),
         milliseconds(2400)},
    };
    for (const Case& c : cases) {
        // The cast drops fractions of a millisecond, so a limit computed from a floating-point
        // rate can be compared exactly.
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(
                      StallWatch::QuietLimit(c.request, c.perConnectionRate, c.usualFirstByte)),
                  c.limit)
            << c.name;
    }
}

}  // namespace
