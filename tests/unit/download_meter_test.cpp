// The progress line's numbers: downloads of several shapes fed to the meter as the engine feeds
// it (a count every 100 ms), on a clock the test moves.
#include "src/Common/DownloadMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr uint32_t kSampleMs = 100;
// Any start: the tick count wraps, and the meter only ever subtracts ticks.
constexpr uint32_t kStartTick = 0xFFFFF000u;

struct Observed {
    uint32_t atMs = 0;  // since the first sample
    DownloadMeter::Reading reading;
};

// Feeds `bytesAt(ms)` every 100 ms until `durationMs` or the download is complete; the
// readings the meter gave, with when.
std::vector<Observed> Feed(DownloadMeter& meter, int64_t total,
                           const std::function<int64_t(uint32_t)>& bytesAt, uint32_t durationMs) {
    std::vector<Observed> readings;
    for (uint32_t ms = 0; ms <= durationMs; ms += kSampleMs) {
        if (meter.sample(std::min(bytesAt(ms), total), total, kStartTick + ms)) {
            readings.push_back({ms, meter.reading()});
        }
        if (meter.reading().complete) {
            break;
        }
    }
    return readings;
}

struct Case {
    std::string name;
    int64_t total;
    std::function<int64_t(uint32_t)> bytesAt;
    uint32_t durationMs;
    // From then on the speed is within `tolerance` of `speed` and the time left never rises,
    // except while `pausedFrom` <= ms < `pausedUntil` (no bytes then).
    uint32_t settledAfterMs;
    double speed;
    double tolerance;
    uint32_t pausedFrom = 0;
    uint32_t pausedUntil = 0;
    // What else the case shows.
    std::function<void(const std::vector<Observed>&)> more;
};

TEST(DownloadMeterTest, ReadingsComeOnceASecondAndHoldStill) {
    const Case cases[] = {
        {"steady", 100 * kMiB, [](uint32_t ms) { return ms * 10 * kMiB / 1000; }, 20000, 1000,
         10.0 * kMiB, 0.001, 0, 0,
         [](const std::vector<Observed>& readings) {
             // A steady download counts down a second per second.
             for (size_t i = 2; i + 1 < readings.size(); ++i) {
                 ASSERT_TRUE(readings[i].reading.secondsLeft.has_value());
                 EXPECT_EQ(*readings[i - 1].reading.secondsLeft - *readings[i].reading.secondsLeft,
                           1u)
                     << readings[i].atMs;
             }
             EXPECT_EQ(*readings[1].reading.secondsLeft, 9u);
         }},
        // 2 MiB arrive at once every other second: 1 MiB/s.
        {"bursty", 60 * kMiB,
         [](uint32_t ms) { return static_cast<int64_t>(ms / 2000) * 2 * kMiB; }, 70000, 20000,
         1.0 * kMiB, 0.2, 0, 0, nullptr},
        // 1 MiB/s, then nothing from 10 s to 20 s, then 1 MiB/s again.
        {"stalled", 40 * kMiB,
         [](uint32_t ms) {
             const uint32_t flowing = ms < 10000 ? ms : (ms < 20000 ? 10000 : ms - 10000);
             return static_cast<int64_t>(flowing) * kMiB / 1000;
         },
         60000, 2000, 1.0 * kMiB, 0.2, 10000, 30000,
         [](const std::vector<Observed>& readings) {
             double previous = 0;
             for (const Observed& o : readings) {
                 if (o.atMs > 10000 && o.atMs <= 20000) {
                     // The speed falls while nothing comes, and after a while no time is
                     // promised.
                     EXPECT_LT(o.reading.bytesPerSecond, previous) << o.atMs;
                     EXPECT_EQ(o.reading.secondsLeft.has_value(),
                               o.atMs < 10000 + DownloadMeter::kStalledMs)
                         << o.atMs;
                 }
                 if (o.atMs == 21000) {
                     EXPECT_TRUE(o.reading.secondsLeft.has_value()) << "back once bytes come";
                 }
                 previous = o.reading.bytesPerSecond;
             }
         }},
        // 60 of 100 MiB were here from an earlier run; 1 MiB/s now.
        {"resumed", 100 * kMiB, [](uint32_t ms) { return 60 * kMiB + ms * kMiB / 1000; }, 50000,
         1000, 1.0 * kMiB, 0.001, 0, 0,
         [](const std::vector<Observed>& readings) {
             EXPECT_EQ(readings[0].reading.downloaded, 60 * kMiB);
             EXPECT_EQ(readings[0].reading.percent(), 60);
             EXPECT_EQ(readings[0].reading.bytesPerSecond, 0) << "nothing measured yet";
             EXPECT_FALSE(readings[0].reading.secondsLeft.has_value());
             EXPECT_EQ(*readings[1].reading.secondsLeft, 39u);
             // The resumed bytes are not counted as speed.
             EXPECT_NEAR(readings.back().reading.averageBytesPerSecond, 1.0 * kMiB, 0.01 * kMiB);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadMeter meter;
        const std::vector<Observed> readings = Feed(meter, c.total, c.bytesAt, c.durationMs);
        ASSERT_GE(readings.size(), 3u);
        EXPECT_EQ(readings[0].atMs, 0u) << "the sizes show at once";

        const Observed& last = readings.back();
        EXPECT_TRUE(last.reading.complete);
        EXPECT_EQ(last.reading.downloaded, c.total);
        EXPECT_EQ(last.reading.percent(), 100);
        EXPECT_EQ(last.reading.secondsLeft, 0u);
        for (size_t i = 1; i < readings.size(); ++i) {
            const Observed& before = readings[i - 1];
            const Observed& now = readings[i];
            EXPECT_EQ(now.reading.number, before.reading.number + 1);
            EXPECT_EQ(now.reading.download, 1);
            if (!now.reading.complete) {
                EXPECT_GE(now.atMs - before.atMs, DownloadMeter::kReadingPeriodMs) << now.atMs;
            }
            const bool paused = now.atMs >= c.pausedFrom && now.atMs < c.pausedUntil;
            if (now.atMs < c.settledAfterMs || paused || now.reading.complete) {
                continue;
            }
            EXPECT_NEAR(now.reading.bytesPerSecond, c.speed, c.speed * c.tolerance) << now.atMs;
            if (before.reading.secondsLeft && now.reading.secondsLeft) {
                EXPECT_LE(*now.reading.secondsLeft, *before.reading.secondsLeft) << now.atMs;
                EXPECT_GE(*now.reading.secondsLeft + 3, *before.reading.secondsLeft) << now.atMs;
            }
        }
        if (c.more) {
            c.more(readings);
        }
    }
}

TEST(DownloadMeterTest, AnotherTotalOrAFallingCountIsANewDownload) {
    DownloadMeter meter;
    EXPECT_TRUE(meter.sample(0, 10 * kMiB, 0));
    EXPECT_FALSE(meter.sample(kMiB, 10 * kMiB, 500));
    EXPECT_TRUE(meter.sample(2 * kMiB, 10 * kMiB, 1000));
    EXPECT_GT(meter.reading().bytesPerSecond, 0);
    EXPECT_EQ(meter.reading().download, 1);

    // A sub-program after the package: its own sizes at once, no speed carried over.
    EXPECT_TRUE(meter.sample(0, 3 * kMiB, 1100));
    EXPECT_EQ(meter.reading().download, 2);
    EXPECT_EQ(meter.reading().total, 3 * kMiB);
    EXPECT_EQ(meter.reading().bytesPerSecond, 0);
    EXPECT_FALSE(meter.reading().secondsLeft.has_value());

    // A retry that starts over below the last count.
    EXPECT_FALSE(meter.sample(2 * kMiB, 3 * kMiB, 1600)) << "within the second";
    EXPECT_TRUE(meter.sample(kMiB, 3 * kMiB, 1700));
    EXPECT_EQ(meter.reading().download, 3);
    EXPECT_EQ(meter.reading().downloaded, kMiB);

    // A count past the total (the engine may overshoot by a few bytes) reads as the total, once.
    EXPECT_TRUE(meter.sample(3 * kMiB + 4, 3 * kMiB, 1800));
    EXPECT_TRUE(meter.reading().complete);
    EXPECT_EQ(meter.reading().downloaded, 3 * kMiB);
    EXPECT_FALSE(meter.sample(3 * kMiB + 4, 3 * kMiB, 3000));

    // A new run forgets it, and its numbers go on counting.
    const uint64_t number = meter.reading().number;
    meter.reset();
    EXPECT_TRUE(meter.sample(0, 0, 4000));
    EXPECT_EQ(meter.reading().download, 4);
    EXPECT_GT(meter.reading().number, number);
    EXPECT_EQ(meter.reading().percent(), 0) << "no total known";
}

}  // namespace
