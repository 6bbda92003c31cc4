#include "src/CDownloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Log.h"
#include "platform/TickClock.h"

CDownloader::CDownloader(std::string url, std::string localPath, std::string resumePath,
                         int workers)
    : url_(std::move(url)),
      localPath_(std::move(localPath)),
      resumePath_(std::move(resumePath)),
      workers_(workers),
      tasks_(url_, localPath_, resumePath_),
      pool_(localPath_) {
    info_.tick = platform::GetTickCount();
    scheduler_ = std::thread(&CDownloader::downloaderThread, this);
}

CDownloader::~CDownloader() {
    if (scheduler_.joinable()) {
        stop();
        scheduler_.join();
    }
    pool_.closePackageFile();
}

EnumErrorCode CDownloader::downloadInit(bool isCdn, const std::string& label) {
    // The workers open their connections while the length probe runs.
    pool_.setWarmUpUrl(url_);
    const int started = pool_.createThreads(workers_);
    if (started == -1) {
        return EC_OPEN_LOCAL_FILE_FAIL;
    }
    if (started == 0) {
        BL_LOG << " [Error]: "
               << " createThreads is empty";
        return EC_CREATE_THREADS_FAIL;
    }
    // The probe shares the workers' connections: its kept-alive one serves segment requests.
    tasks_.setCurlShare(pool_.curlShare(), pool_.sharedConnections());
    const EnumErrorCode code = tasks_.loadDownloadTask(isCdn, label);
    if (code != EC_SUCCESS) {
        BL_LOG << " [Error]: "
               << "error to loadDownloadTask";
        return code;
    }
    // The package file has its final size from the start, so that a download that ends early
    // (or a killed process) leaves a file that the next run may resume.
    if (!pool_.packageFile()->extendTo(tasks_.ContentLength)) {
        BL_LOG << " [Error]: "
               << "local file cannot grow to " << tasks_.ContentLength;
    }
    started_ = false;
    return EC_SUCCESS;
}

void CDownloader::setState(int32_t state) {
    {
        std::lock_guard<std::mutex> guard(infoLock_);
        state_ = state;
    }
    infoChanged_.notify_all();
    pool_.workerFinished().Set();  // wakes the scheduler
}

void CDownloader::start() {
    setState(DOWNLOADER_RUNNING);
}

void CDownloader::stop() {
    setState(DOWNLOADER_STOPPING);
}

bool CDownloader::waitForScheduler(long long milliseconds) {
    std::unique_lock<std::mutex> guard(endLock_);
    return endChanged_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                [this] { return ended_; });
}

void CDownloader::waitForProgress(uint64_t version, long long milliseconds) {
    std::unique_lock<std::mutex> guard(infoLock_);
    const int32_t state = state_;
    infoChanged_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return info_.version != version || state_ != state; });
}

DownloadInfo CDownloader::downloadInfo() const {
    std::lock_guard<std::mutex> guard(infoLock_);
    return info_;
}

void CDownloader::updateDownloadInfo() {
    const uint32_t now = platform::GetTickCount();
    int64_t downloaded;
    {
        std::lock_guard<platform::NamedMutex> guard(pool_.lock());
        downloaded = tasks_.downloadedBytes();
    }
    {
        std::lock_guard<std::mutex> guard(infoLock_);
        // The count is always current (a final pass within the same millisecond must not leave
        // it stale); time is added only when the clock moved.
        if (now != info_.tick) {
            info_.elapsed = tasks_.addDownloadTime(
                static_cast<int32_t>(platform::TicksBetween(info_.tick, now)));
            info_.tick = now;
        }
        info_.downloaded = downloaded;
        const int64_t length = tasks_.ContentLength;
        info_.percent =
            length > 0 ? std::trunc(static_cast<double>(downloaded) / length * 10000) / 100 : 0;
        info_.requestFailures = tasks_.totalRequestFailures();
        ++info_.version;
    }
    infoChanged_.notify_all();
}

void CDownloader::saveResumeFile() {
    if (tasks_.ContentLength <= 0) {
        return;  // no plan was made: an older resume file stays as it is
    }
    std::string text;
    {
        std::lock_guard<platform::NamedMutex> guard(pool_.lock());
        text = tasks_.taskFileText();
    }
    // Every byte the text counts was written before it was taken; make those bytes durable
    // before the resume file says they are there.
    if (pool_.packageFile() != nullptr) {
        pool_.packageFile()->sync();
    }
    tasks_.saveTaskFile(text);
}

size_t CDownloader::SegmentsPerRequest(double bytesPerSecond, int workers, size_t unfinished) {
    if (workers <= 0) {
        return 1;
    }
    const size_t byShare =
        (unfinished + static_cast<size_t>(workers) - 1) / static_cast<size_t>(workers);
    size_t segments = std::min(kMaxRunSegments, std::max<size_t>(1, byShare));
    if (bytesPerSecond > 0) {
        const double perConnection = bytesPerSecond / workers;
        const double byRate = perConnection * kRunSeconds / CDownloadTaskManager::kSegmentSize;
        segments = std::min(segments, static_cast<size_t>(std::max(1.0, byRate)));
    }
    return segments;
}

size_t CDownloader::TailSegmentsWorthMoving(double bytesPerSecond, int workers,
                                            double firstByteSeconds) {
    if (bytesPerSecond <= 0 || workers <= 0 || firstByteSeconds <= 0) {
        return kMinTailSegments;
    }
    const double perConnection = bytesPerSecond / workers;
    const double during = perConnection * firstByteSeconds / CDownloadTaskManager::kSegmentSize;
    return std::max(kMinTailSegments, static_cast<size_t>(std::ceil(during)) + 1);
}

void CDownloader::downloaderThread() {
    int saveCounter = 0;
    // The rate of this run (resumed bytes do not count), measured from the first hand-out.
    std::chrono::steady_clock::time_point rateSince{};
    int64_t bytesAtRateStart = -1;
    for (;;) {
        const int32_t state = state_;
        if (state == DOWNLOADER_STOPPING) {
            while (pool_.hasBusyThreads()) {
                pool_.workerFinished().WaitFor(kSchedulerPassMs);
                pool_.recycleIdleThreads();
                tasks_.requeueFailedTasks();
                updateDownloadInfo();
            }
            if (!tasks_.allTasksDone()) {
                BL_LOG << " Stopping Download,"
                       << "Mission Failed";
                saveResumeFile();
            }
            pool_.stopThreads();
            updateDownloadInfo();
            BL_LOG << " Stopping Download,"
                   << "Update DownloadInfo";
            saveResumeFile();
            BL_LOG << " Download Stopped！";
            break;
        }
        if (state == DOWNLOADER_IDLE) {
            std::unique_lock<std::mutex> guard(infoLock_);
            infoChanged_.wait(guard, [this] { return state_ != DOWNLOADER_IDLE; });
            continue;
        }
        // Workers that finished since the last pass are free before the end is judged: the pass
        // that the last worker's finish signal wakes ends the download, not the pass after it.
        pool_.recycleIdleThreads();
        if (!tasks_.hasUnfinishedTasks() && !pool_.hasBusyThreads()) {
            {
                std::lock_guard<std::mutex> guard(infoLock_);
                int32_t running = DOWNLOADER_RUNNING;
                state_.compare_exchange_strong(running, DOWNLOADER_STOPPING);
            }
            infoChanged_.notify_all();
            BL_LOG << " Download will stop";
            continue;
        }
        if (const int refused = pool_.refusal().status; refused != 0) {
            // Asking again would get the same answer: end the download instead of hammering.
            BL_LOG << " [Error]: "
                   << "segment " << pool_.refusal().taskId << " refused with status " << refused;
            stop();
            continue;
        }
        started_ = true;
        tasks_.requeueFailedTasks();
        updateDownloadInfo();
        const auto now = std::chrono::steady_clock::now();
        const int64_t downloaded = downloadInfo().downloaded;
        if (bytesAtRateStart < 0) {
            rateSince = now;
            bytesAtRateStart = downloaded;
        }
        const double seconds = std::chrono::duration<double>(now - rateSince).count();
        const double rate =
            seconds >= kMinRateSeconds ? (downloaded - bytesAtRateStart) / seconds : 0;
        // A segment still waiting out its back-off stays pending.
        while (tasks_.hasPendingTasks() && pool_.hasFreeThreads()) {
            const size_t segments = SegmentsPerRequest(rate, workers_, tasks_.unfinishedCount());
            auto* task = static_cast<CDownloadTask*>(tasks_.getNextTask());
            if (task == nullptr) {
                break;
            }
            pool_.giveRunToAThread(task, tasks_.handOutRunAfter(*task, segments - 1));
        }
        // Near the end a free worker takes over half of a long run, so that the last
        // segments do not wait for one connection while the others idle; a tail that the
        // running request finishes before a new one gets its first byte stays.
        while (!tasks_.hasPendingTasks() && pool_.moveATailToAFreeWorker(TailSegmentsWorthMoving(
                                                rate, workers_, pool_.slowestFirstByteSeconds()))) {
        }
        // About every 10 % of progress; after the hand-out, so that no worker waits while the
        // package file is flushed.
        if (downloadInfo().percent / 10 > saveCounter) {
            ++saveCounter;
            saveResumeFile();
        }
        pool_.workerFinished().WaitFor(kSchedulerPassMs);
    }
    {
        std::lock_guard<std::mutex> guard(endLock_);
        ended_ = true;
    }
    endChanged_.notify_all();
}

std::string CDownloader::cdnReport() const {
    std::string segments;
    for (const CTask* task : tasks_.handedOutTasks()) {
        const auto* download = static_cast<const CDownloadTask*>(task);
        if (!download->segmentCdnText.empty()) {
            segments += download->segmentCdnText + ";";
        }
    }
    if (segments.empty()) {
        return std::string();
    }
    return "T(" + tasks_.planCdnText() + ");C(" + segments + ")";
}

void CDownloader::reset() {
    if (scheduler_.joinable()) {
        scheduler_.join();
    }
    tasks_.clear();
    pool_.closePackageFile();
    state_ = DOWNLOADER_IDLE;
    std::lock_guard<std::mutex> guard(infoLock_);
    info_.tick = platform::GetTickCount();
}
