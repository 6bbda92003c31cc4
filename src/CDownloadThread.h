// A download worker: fetches the rest of its current segment with a ranged request of its own
// HTTP tool and writes the body at the segment's offsets into the package file that all workers
// of the pool share. Every write and every change of a segment's DownloadedPos happens under
// the pool's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/RandomAccessFile.h"
#include "src/CDownloadTask.h"
#include "src/CLibcurlTool.h"
#include "src/CThread.h"
#include "src/RepeatedLogLines.h"

// A segment that the server refused for good: a status other than 408 and 429 in the 4xx range
// will not change on a retry. The first refusal of a pool is kept.
struct SegmentRefusal {
    std::atomic<int> taskId{0};
    std::atomic<int> status{0};
};

class CDownloadThread : public CThread {
public:
    // Back-off of a failed segment: 100 ms after the first failure, doubling up to 5 s.
    static constexpr long long kFirstRetryDelayMs = 100;
    static constexpr long long kMaxRetryDelayMs = 5000;
    static long long RetryDelayMs(int failures);
    // A 4xx status other than 408 (time-out) and 429 (too many requests).
    static bool IsFinalRefusal(int status);

    CDownloadThread(platform::NamedMutex* poolLock, platform::AutoResetEvent* finishedSignal,
                    platform::RandomAccessFile* packageFile);
    ~CDownloadThread() override;

    CDownloadTask* currentDownloadTask() const {
        return static_cast<CDownloadTask*>(currentTask());
    }

    // Writes a piece of the response body at the current segment's write position, never past
    // the segment's last byte; returns how many bytes were written.
    size_t writeSegmentData(const char* data, size_t bytes);
    // Where a final refusal is reported (the pool's); none by default.
    void setRefusalReport(SegmentRefusal* report) { refusal_ = report; }
    // Where the lines of segment requests go (the pool's summary of repeats); straight to the
    // log by default.
    void setSegmentLog(RepeatedLogLines* log) { segmentLog_ = log; }
    void logSegmentLine(const std::string& line);

protected:
    // Marks the current task done when it already is; otherwise requests the rest of it and
    // marks it done or failed (one more RequestTimes, a retry time after the back-off, and a
    // report of a final refusal). Returns 1.
    int run() override;
    // The ranged request for the rest of `task`; returns a libcurl result code (0 is success).
    virtual int requestSegment(CDownloadTask& task);

private:
    platform::RandomAccessFile* packageFile_;
    SegmentRefusal* refusal_ = nullptr;
    RepeatedLogLines* segmentLog_ = nullptr;
    std::unique_ptr<CLibcurlTool> curl_;
};

// Write callback of segment requests (libcurl's signature; `thread` is the CDownloadThread).
size_t downloadFunc(void* data, size_t size, size_t count, void* thread);
