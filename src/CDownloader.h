// Downloads one remote file into one local file with a pool of workers, each fetching a run of
// consecutive 1 MiB segments of the plan in one request: an even share of what is left, and once
// the rate is measured no more than it brings in a few seconds, so that a round trip is paid once
// per run and a request stays well inside its time limit. Its scheduler thread hands segments
// (lowest first) to free workers, puts failed segments back in the queue (each handed out again
// after its back-off), ends the download when a server refuses a segment for good, keeps the
// progress snapshot and saves the resume file as progress grows. The caller starts and stops it and
// watches the snapshot; every time-out that ends a download belongs to the caller.
//
// The scheduler blocks on the workers' finish signal (at most kSchedulerPassMs between passes)
// instead of polling; the caller can block on waitForProgress() the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "src/CDownloadTaskManager.h"
#include "src/CDownloadThreadManager.h"
#include "src/CLibcurlTool.h"
#include "src/EnumErrorCode.h"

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
    static size_t SegmentsPerRequest(double bytesPerSecond, int workers, size_t unfinished);
    // The fewest segments worth taking over from a running request: the new request waits
    // `firstByteSeconds` before its first byte while the old one goes on, so the tail must hold
    // more than one connection (of `workers` sharing bytesPerSecond) brings in that time; never
    // fewer than kMinTailSegments.
    static size_t TailSegmentsWorthMoving(double bytesPerSecond, int workers,
                                          double firstByteSeconds);

    CDownloader(std::string url, std::string localPath, std::string resumePath, int workers);
    ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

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

private:
    void downloaderThread();
    void updateDownloadInfo();
    void saveResumeFile();
    void setState(int32_t state);

    std::string url_;
    std::string localPath_;
    std::string resumePath_;
    int workers_;

    CDownloadTaskManager tasks_;
    CDownloadThreadManager pool_;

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
