// What the running view and the unattended mode say about a download: how much of it is here,
// how fast it comes and how long the rest will take. It is fed the engine's byte counts with the
// tick of each, and gives a new reading at most once a second: the speed is smoothed over a few
// seconds, and the time left counts down with the clock while the estimate stays near it, so the
// line does not flicker between values. A count below the last one, or another total, is a new
// download (a sub-program, or a retry that started over).
#pragma once

#include <cstdint>
#include <optional>

class DownloadMeter {
public:
    // A new reading at most this often (the last bytes of a download give one at once).
    static constexpr uint32_t kReadingPeriodMs = 1000;
    // The speed follows the measured one with this time constant.
    static constexpr uint32_t kSmoothingMs = 5000;
    // No byte for this long: no time left is promised until bytes come again.
    static constexpr uint32_t kStalledMs = 5000;

    struct Reading {
        int64_t downloaded = 0;     // never above total once the total is known
        int64_t total = 0;          // 0: not known yet
        double bytesPerSecond = 0;  // smoothed; 0 until a second has been measured
        // The bytes of this run over its time so far; resumed bytes do not count.
        double averageBytesPerSecond = 0;
        std::optional<uint32_t> secondsLeft;  // unknown before a speed, and while stalled
        bool complete = false;
        // Counts the downloads this meter has followed (1 for the first).
        int download = 0;
        // Counts the readings given; a changed value is a new reading.
        uint64_t number = 0;

        // Of the bytes, 0 to 100, truncated; 0 while the total is unknown.
        int percent() const;
    };

    // A count of the engine at `tick`. True when it gave a new reading.
    bool sample(int64_t downloaded, int64_t total, uint32_t tick);
    const Reading& reading() const { return reading_; }
    // Forgets the download (a new run begins).
    void reset();

private:
    void begin(int64_t downloaded, int64_t total, uint32_t tick);
    void publish(uint32_t tick);

    Reading reading_;
    bool started_ = false;
    bool rateKnown_ = false;
    double rate_ = 0;
    int64_t firstBytes_ = 0;
    uint32_t firstTick_ = 0;
    int64_t lastSeenBytes_ = 0;
    uint32_t lastArrivalTick_ = 0;
    int64_t publishedBytes_ = 0;
    uint32_t publishedTick_ = 0;
    std::optional<double> shownSecondsLeft_;
};
