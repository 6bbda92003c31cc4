// A download worker: fetches a run of consecutive segments (the rest of the first, then the
// following untouched ones) with one ranged request of its own HTTP tool, so that a round trip
// is paid once per run and not once per segment. The body is written at the segments' offsets
// into the package file that all workers of the pool share, and each segment counts as done as
// soon as its last byte is written. A segment's DownloadedPos changes under the pool's lock and
// only after its bytes are written, so a saved plan counts only bytes on disk; the writes
// themselves happen outside the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RandomAccessFile.h"
#include "src/engine/CDownloadTask.h"
#include "src/engine/CLibcurlTool.h"
#include "src/engine/CThread.h"
#include "src/engine/RepeatedLogLines.h"
#include "src/engine/SegmentSink.h"

// A segment that the server refused for good: a status other than 408 and 429 in the 4xx range
// will not change on a retry. The first refusal of a pool is kept.
struct SegmentRefusal {
    std::atomic<int> taskId{0};
    std::atomic<int> status{0};
};

// A write that the volume refused for want of room (ENOSPC, EDQUOT): retrying cannot help, so
// the download ends. The first of a pool is kept.
struct DiskFullReport {
    std::atomic<int> taskId{0};
    std::atomic<int> error{0};
};

class MirrorSet;

class CDownloadThread : public CThread, public SegmentSink {
public:
    // Back-off of a failed segment: 100 ms after the first failure, doubling up to 5 s.
    static constexpr long long kFirstRetryDelayMs = 100;
    static constexpr long long kMaxRetryDelayMs = 5000;
    static long long RetryDelayMs(int failures);
    // A 4xx status other than 408 (time-out) and 429 (too many requests).
    static bool IsFinalRefusal(int status);
    // A request that has lasted this long ends at the next segment boundary, and the segments it
    // has not reached go back to the queue at no cost: a run sized before its rate was known,
    // or on a link that slowed down, stays well inside the request's time limit.
    static constexpr std::chrono::seconds kRunEndsAfter{CLibcurlTool::kSegmentRequestSeconds / 2};

    CDownloadThread(platform::NamedMutex* poolLock, platform::AutoResetEvent* finishedSignal,
                    platform::RandomAccessFile* packageFile);
    ~CDownloadThread() override;

    CDownloadTask* currentDownloadTask() const {
        return static_cast<CDownloadTask*>(currentTask());
    }

    // The segments after the current task that the next run fetches in the same request, each
    // starting where the one before ends; set by the scheduler before doTask.
    void setFollowingTasks(std::vector<CDownloadTask*> following) {
        following_ = std::move(following);
    }
    // Gives up the second half of the segments of the running request that no byte has reached
    // yet, when that is at least `minimum` segments: the request ends where its kept segments
    // end, and the returned ones (still handed out) go to another worker. Empty when there is
    // too little left.
    std::vector<CDownloadTask*> giveUpTail(size_t minimum);
    // How long this worker's last request waited for its first byte, in seconds (0 before the
    // first); read by the scheduler.
    double firstByteSeconds() const { return firstByteSeconds_; }

    // The running request as the scheduler sees it when it looks for a stalled connection.
    struct RequestProgress {
        bool inTransfer = false;  // a request is under way with segments left to write
        std::chrono::steady_clock::time_point started{};
        // Its first and its latest body byte; the clock's epoch while none has arrived.
        std::chrono::steady_clock::time_point firstByte{};
        std::chrono::steady_clock::time_point lastByte{};
        int64_t bytes = 0;  // body bytes it delivered
        int source = 0;     // the source (MirrorSet) it fetches from
    };
    RequestProgress requestProgress() const;
    // Takes every segment of the running request that is not complete, the one being written
    // included (at its written position; held bytes are dropped and fetched again): the request
    // writes nothing more and ends at once. Empty when no request is in a transfer, while one of
    // its writes is under way, or when a byte arrived after `silentSince`. The segments stay
    // handed out; the caller gives them on.
    std::vector<CDownloadTask*> takeOverRun(std::chrono::steady_clock::time_point silentSince =
                                                std::chrono::steady_clock::time_point::max());

    // Before doTask: the source the next run fetches from and the address to ask (empty: the
    // first segment's RemotePath).
    void setRunSource(int source, std::string url) {
        runSource_ = source;
        runUrl_ = std::move(url);
    }
    // The source of the running (or last) run.
    int runSource() const { return runSource_; }
    // Before init(): this worker's first job is the check of mirror `source` (which also opens
    // its connection), instead of a warm-up.
    void setMirrorCheck(int source) {
        mirrorCheck_ = source;
        checking_ = source > 0;
    }
    // Busy with a mirror's check (which takes as long as its request may): no run is given to
    // it meanwhile.
    bool checking() const { return checking_; }
    // For tests: another duration than kRunEndsAfter.
    void setRunEndsAfter(std::chrono::steady_clock::duration duration) { runEndsAfter_ = duration; }
    // Ranged requests use the pool's connections and TLS sessions (a CURLSH*, may be null; it
    // keeps `connections` open).
    void setCurlShare(void* share, long connections) { curl_->setShare(share, connections); }
    // Before init(): the new thread first opens a connection to the server of `url` (while the
    // plan's length probe runs), so that its first request does not wait for a handshake.
    void setWarmUpUrl(std::string url) { warmUpUrl_ = std::move(url); }
    // A warm-up that keeps a task waiting gives up after this long: a server that does not
    // answer it costs no more than that.
    static constexpr std::chrono::milliseconds kWarmUpPatience{1000};

    // The sink of the worker's ranged requests. writeAt takes a piece of the response body for
    // the write position of the run, segment after segment, never past the run's last byte, and
    // only when `offset` is that position; returns how many bytes were taken. Pieces arrive a TLS
    // record (up to 16 KiB) at a time; they are held back and written together, up to kHeldBytes at
    // once, since a write per piece costs the kernel far more. Held bytes are written when the
    // buffer is full, when they complete their segment, when more bytes arrive after the oldest has
    // waited kHeldFor (so the progress and the measured rate lag no more), and when the request
    // ends (finishRequest).
    size_t writeAt(int64_t offset, const char* data, size_t bytes) override;
    void finishRequest() override;
    static constexpr size_t kHeldBytes = 64 << 10;
    static constexpr std::chrono::milliseconds kHeldFor{100};
    bool endedTheRequest() const override { return endedTheRequest_; }
    bool abandoned() const override { return abandoned_; }
    // The header check of segment downloads, against the current task: notes the CDN edge and
    // cache status of the segment (kept only when they differ from the plan's probe) and refuses
    // a Content-Range whose total differs from the task's ContentLength. A task with
    // ContentLength 0, or none, accepts every line.
    bool acceptHeader(std::string_view line) override;
    int segmentId() const override;
    // Where a final refusal is reported (the pool's); none by default.
    void setRefusalReport(SegmentRefusal* report) { refusal_ = report; }
    // Where a write refused for want of room is reported (the pool's); none by default.
    void setDiskFullReport(DiskFullReport* report) { diskFull_ = report; }
    // The sources of the download (the pool's): bytes and request outcomes are noted there, and
    // a final refusal drops its source instead of ending the download while another can serve.
    void setMirrors(MirrorSet* mirrors) { mirrors_ = mirrors; }
    // Signalled after every write that moved a position, whose time (steady clock ticks) goes
    // to `lastWriteAt` (the pool's).
    void setWrittenSignal(platform::AutoResetEvent* signal, std::atomic<int64_t>* lastWriteAt) {
        written_ = signal;
        lastWriteAt_ = lastWriteAt;
    }
    // Where the lines of segment requests go (the pool's summary of repeats); straight to the
    // log by default.
    void setSegmentLog(RepeatedLogLines* log) { segmentLog_ = log; }
    void logSegmentLine(const std::string& line) override;

protected:
    // Marks the current task done when it already is; otherwise requests the rest of the run.
    // Segments that were not completed are failed: the first of them costs a failure (one more
    // RequestTimes, a retry time after the back-off, and a report of a final refusal); the
    // untouched ones after it go back to the queue at no cost. Returns 1.
    int run() override;
    // Checks the mirror of setMirrorCheck, or warms the connection of setWarmUpUrl, if any.
    void prepare() override;
    // Wakes a mirror's check that waits for data, so that it sees the stop.
    void interrupt() override;
    // The ranged request from the first task's write position to byte `last`; returns a
    // libcurl result code (0 is success). The request ends with finishRequest(), whatever its
    // outcome, so no byte stays held after it.
    virtual int requestSegment(CDownloadTask& first, int64_t last);

private:
    platform::RandomAccessFile* packageFile_;
    // Fails `task` after a request that left it incomplete; `report` sends a final refusal to the
    // pool.
    void failTask(CDownloadTask& task, int status, bool costsAFailure, bool report = true);
    // Writes `bytes` at `task`'s DownloadedPos with `guard` released, then moves the position by
    // what was written; returns that.
    size_t land(std::unique_lock<platform::NamedMutex>& guard, CDownloadTask& task,
                const char* data, size_t bytes);
    // Writes the held bytes (which belong to run_[writing_]) and empties the buffer; returns how
    // many were written.
    size_t landHeld(std::unique_lock<platform::NamedMutex>& guard);
    void logWriteError(const CDownloadTask& task, size_t received, size_t written);

    std::string warmUpUrl_;
    int mirrorCheck_ = -1;
    std::atomic<bool> checking_{false};
    int runSource_ = 0;
    std::string runUrl_;
    std::vector<CDownloadTask*> following_;
    // The segments of the running request, first to last; written to under the pool's lock.
    std::vector<CDownloadTask*> run_;
    size_t writing_ = 0;  // index into run_ of the segment that receives the next byte
    std::chrono::steady_clock::time_point runStarted_{};
    std::chrono::steady_clock::duration runEndsAfter_ = kRunEndsAfter;
    // Within run(), from the segments' hand-over to the end of their request; under the lock.
    bool inRun_ = false;
    bool inTransfer_ = false;
    // A write of this worker runs outside the lock: its segment may not change hands meanwhile.
    bool landing_ = false;
    std::chrono::steady_clock::time_point firstByteAt_{};
    std::chrono::steady_clock::time_point lastByteAt_{};
    int64_t requestBytes_ = 0;
    // The running request's segments were taken over: it ends and writes nothing more.
    std::atomic<bool> abandoned_{false};
    // Bytes taken for run_[writing_] from its DownloadedPos on and not yet written (touched only
    // on the worker's thread), and since when the oldest of them waits.
    std::vector<char> held_;
    std::chrono::steady_clock::time_point heldSince_{};
    // The segments that the running request gave back when it had lasted too long.
    std::vector<CDownloadTask*> givenBack_;
    // The last write refused bytes because the run was over (set and read on the worker's
    // thread, within its request).
    bool endedTheRequest_ = false;
    std::atomic<double> firstByteSeconds_{0};
    SegmentRefusal* refusal_ = nullptr;
    DiskFullReport* diskFull_ = nullptr;
    MirrorSet* mirrors_ = nullptr;
    platform::AutoResetEvent* written_ = nullptr;
    std::atomic<int64_t>* lastWriteAt_ = nullptr;
    RepeatedLogLines* segmentLog_ = nullptr;
    std::unique_ptr<CLibcurlTool> curl_;
};
