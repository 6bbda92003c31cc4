// Downloads one remote file into one local file with a pool of workers, each fetching a run of
// consecutive 1 MiB segments of the plan in one request: an even share of what is left, and once
// the rate is measured no more than it brings in a few seconds, so that a round trip is paid once
// per run and a request stays well inside its time limit. Its scheduler thread hands segments
// (lowest first) to free workers, puts failed segments back in the queue (each handed out again
// after its back-off), ends the download when a server refuses a segment for good, keeps the
// progress snapshot and saves the resume file as progress grows. The caller starts and stops it and
// watches the snapshot; every time-out that ends a download belongs to the caller.
//
// A connection that stalls while the others flow (StallWatch) loses its segments at once to
// a free worker, and its request ends. Mirrors of the package (MirrorSet) serve segments at the
// same time as the plan's address once their check passed, each with its own share of workers.
// A write refused for want of room ends the download. When asked, the package's MD5 is computed
// while it downloads (PrefixDigest).
//
// The scheduler blocks on the workers' finish signal (at most kSchedulerPassMs between passes)
// instead of polling; the caller can block on waitForProgress() the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/CDownloadTaskManager.h"
#include "src/engine/CDownloadThreadManager.h"
#include "src/engine/CLibcurlTool.h"
#include "src/engine/EnumErrorCode.h"
#include "src/engine/MirrorSet.h"
#include "src/engine/PrefixDigest.h"

enum DownloaderState : int32_t {
    DOWNLOADER_STOPPING = 0,
    DOWNLOADER_RUNNING = 1,
    DOWNLOADER_IDLE = 2,
};

// The progress snapshot.
struct DownloadInfo {
    uint32_t tick = 0;       // tick count of the last update
    int64_t downloaded = 0;  // the plan's downloaded bytes (complete: ContentLength + 1)
    double percent = 0;      // downloaded / ContentLength x 100, truncated to two decimals
    int64_t elapsed = 0;     // the plan's DownloadTime in milliseconds
    int32_t requestFailures = 0;
    uint64_t version = 0;  // grows with every update
};

class CDownloader {
public:
    static constexpr long long kSchedulerPassMs = 100;
    // A run takes about this long at the measured rate (a quarter of a request's time limit).
    static constexpr double kRunSeconds = CLibcurlTool::kSegmentRequestSeconds / 4.0;
    static constexpr size_t kMaxRunSegments = 64;
    // The rate is trusted once it was measured over this long.
    static constexpr double kMinRateSeconds = 0.25;
    // The fewest segments a free worker takes over from a running one (the other's request
    // ends there, and its connection with it).
    static constexpr size_t kMinTailSegments = 2;

    // Segments per request: an even share of the `unfinished` segments among the `workers`, so
    // that the runs end at about the same time, at most kMaxRunSegments, and once a rate is
    // measured (bytesPerSecond not 0) no more than one connection brings in kRunSeconds.
    // Before that the first runs take their whole share: a round trip then costs once per
    // worker, and a worker whose request lasts too long gives the rest back
    // (CDownloadThread::kRunEndsAfter).
    // While the package is digested as it downloads (`digesting`), a run takes half a share but
    // no less than kDigestRunSegments (or the share, when that is smaller): the runs that are
    // written at the same time then shrink towards the end, and the bytes that wait beyond the
    // last gap for the digest when the download ends stay few.
    static size_t SegmentsPerRequest(double bytesPerSecond, int workers, size_t unfinished,
                                     bool digesting = false);
    static constexpr size_t kDigestRunSegments = 8;
    // The fewest segments worth taking over from a running request: the new request waits
    // `firstByteSeconds` before its first byte while the old one goes on, so the tail must hold
    // more than one connection (of `workers` sharing bytesPerSecond) brings in that time; never
    // fewer than kMinTailSegments.
    static size_t TailSegmentsWorthMoving(double bytesPerSecond, int workers,
                                          double firstByteSeconds);

    // `workers` per source: the plan's address and each usable mirror have as many.
    CDownloader(std::string url, std::string localPath, std::string resumePath, int workers,
                std::vector<std::string> mirrors = {});
    ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    // Before downloadInit: compute the package's MD5 while it downloads (packageDigest()).
    void setDigestWhileDownloading(bool on) { digestWanted_ = on; }

    // Opens the package file, starts the workers and loads or makes the plan.
    EnumErrorCode downloadInit(bool isCdn, const std::string& label);
    void start();
    void stop();
    // Waits up to `milliseconds` for the scheduler thread to end; true when it has ended.
    bool waitForScheduler(long long milliseconds);
    // Blocks until the snapshot is newer than `version`, the state changes, or the time passes.
    void waitForProgress(uint64_t version, long long milliseconds);

    int32_t state() const { return state_; }
    bool started() const { return started_; }
    DownloadInfo downloadInfo() const;
    // "T(<plan CDN text>);C(<segment text>;...)" when a segment was served differently from the
    // plan's probe, else empty. Taken before reset().
    std::string cdnReport() const;
    // Clears the tasks, closes the package file and the workers, and returns to idle. Only after
    // the scheduler thread has ended.
    void reset();

    int64_t contentLength() const { return tasks_.ContentLength; }
    int tasksCount() const { return tasks_.tasksCount(); }
    CDownloadTaskManager& tasks() { return tasks_; }

    // The volume refused a write for want of room (its errno; 0: it did not).
    int diskFullError() const { return pool_.diskFull().error; }
    const MirrorSet& mirrors() const { return mirrors_; }
    // After the scheduler ended with every segment done: the package's MD5 as computed while it
    // downloaded (waits for the rest of it); empty when it was not asked for or a read failed.
    std::string packageDigest();
    // When that digest was complete, and when the last byte of this run was written (the
    // clock's epoch when none was).
    std::chrono::steady_clock::time_point digestDoneAt() const;
    std::chrono::steady_clock::time_point lastWriteAt() const;
    // How far the package file is written without a gap from its start.
    int64_t writtenPrefix();

private:
    void downloaderThread();
    void updateDownloadInfo();
    void saveResumeFile();
    void setState(int32_t state);
    // Ends the requests that stalled and gives their segments on; `rate` is the download's.
    void takeOverStalledRequests(double rate);
    // Lets mirrors whose check passed join, and drops much slower sources.
    void judgeMirrors(double seconds);
    // Gives segments taken from a request to a free worker, or back to the queue.
    void giveOn(std::vector<CDownloadTask*> segments);
    // Every busy request on `source` loses its segments (the source was dropped).
    void takeOverRunsOf(int source);
    // The package's first `count` bytes when they are on disk.
    std::optional<std::string> packageStart(size_t count);
    // The source for the next request and its address; -1 when no source has room.
    int chooseSource(std::string& url);
    // Requests the usable and unchecked sources may carry at once.
    int requestCapacity() const;

    std::string url_;
    std::string localPath_;
    std::string resumePath_;
    int workers_;

    MirrorSet mirrors_;
    CDownloadTaskManager tasks_;
    CDownloadThreadManager pool_;
    bool digestWanted_ = false;
    // Made once the plan is; stopped before the pool closes the package file.
    std::unique_ptr<PrefixDigest> digest_;
    size_t prefixSegment_ = 0;  // the first segment not known complete; under the pool's lock
    std::atomic<int64_t> digestDoneAt_{0};  // steady_clock ticks

    std::atomic<int32_t> state_{DOWNLOADER_IDLE};
    std::atomic<bool> started_{false};

    mutable std::mutex infoLock_;
    std::condition_variable infoChanged_;
    DownloadInfo info_;

    std::mutex endLock_;
    std::condition_variable endChanged_;
    bool ended_ = false;
    std::thread scheduler_;
};
