#include "src/engine/CDownloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Log.h"
#include "platform/TickClock.h"
#include "src/engine/StallWatch.h"

CDownloader::CDownloader(std::string url, std::string localPath, std::string resumePath,
                         int workers, std::vector<std::string> mirrors)
    : url_(std::move(url)),
      localPath_(std::move(localPath)),
      resumePath_(std::move(resumePath)),
      workers_(workers),
      mirrors_(std::move(mirrors)),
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
    digest_.reset();
    pool_.closePackageFile();
}

EnumErrorCode CDownloader::downloadInit(bool isCdn, const std::string& label) {
    // The workers open their connections while the length probe runs; each mirror's first
    // worker checks it meanwhile.
    pool_.setWarmUpUrl(url_);
    pool_.setMirrors(&mirrors_);
    mirrors_.setPlanUrl(url_);
    const int started = pool_.createThreads(workers_ * mirrors_.size());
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
    // Saved at once, so that a volume that fills up before the first save has a plan to rewrite.
    saveResumeFile();
    if (digestWanted_) {
        digest_ = std::make_unique<PrefixDigest>(
            *pool_.packageFile(), tasks_.ContentLength, [this] { return writtenPrefix(); },
            pool_.moreWritten());
    }
    started_ = false;
    return EC_SUCCESS;
}

int64_t CDownloader::writtenPrefix() {
    std::lock_guard<platform::NamedMutex> guard(pool_.lock());
    const size_t count = tasks_.allTasks().size();
    // Segments only ever complete: the search goes on from the first incomplete one found.
    while (prefixSegment_ < count && tasks_.downloadTask(prefixSegment_)->isComplete()) {
        ++prefixSegment_;
    }
    return prefixSegment_ < count ? tasks_.downloadTask(prefixSegment_)->DownloadedPos
                                  : tasks_.ContentLength;
}

std::optional<std::string> CDownloader::packageStart(size_t count) {
    if (writtenPrefix() < static_cast<int64_t>(count) || pool_.packageFile() == nullptr) {
        return std::nullopt;
    }
    std::string bytes(count, '\0');
    if (pool_.packageFile()->readAt(0, bytes.data(), count) != count) {
        return std::nullopt;
    }
    return bytes;
}

std::string CDownloader::packageDigest() {
    if (!digest_) {
        return std::string();
    }
    const std::string digest = digest_->waitForDigest();
    digestDoneAt_ = digest_->doneAt().time_since_epoch().count();
    return digest;
}

std::chrono::steady_clock::time_point CDownloader::digestDoneAt() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(digestDoneAt_.load()));
}

std::chrono::steady_clock::time_point CDownloader::lastWriteAt() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(pool_.lastWriteAt()));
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
    // before the resume file says they are there. When they cannot be (a full or failing
    // volume), the last resume file stays: it counts only bytes that are.
    if (pool_.packageFile() != nullptr && !pool_.packageFile()->sync()) {
        BL_LOG << " [Error]: "
               << "package file not flushed, resume file kept as it was";
        return;
    }
    tasks_.saveTaskFile(text);
}

size_t CDownloader::SegmentsPerRequest(double bytesPerSecond, int workers, size_t unfinished,
                                       bool digesting) {
    if (workers <= 0) {
        return 1;
    }
    size_t byShare = (unfinished + static_cast<size_t>(workers) - 1) / static_cast<size_t>(workers);
    if (digesting) {
        const size_t half = (unfinished + 2 * static_cast<size_t>(workers) - 1) /
                            (2 * static_cast<size_t>(workers));
        byShare = std::max(half, std::min(byShare, kDigestRunSegments));
    }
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
    std::chrono::steady_clock::time_point lastPass{};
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
        if (const int error = pool_.diskFull().error; error != 0) {
            // No retry makes room: end the download; the plan keeps what is on disk.
            BL_LOG << " [Error]: "
                   << "disk full writing segment " << pool_.diskFull().taskId << " (errno " << error
                   << ")";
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
            lastPass = now;
        }
        const double seconds = std::chrono::duration<double>(now - rateSince).count();
        const double rate =
            seconds >= kMinRateSeconds ? (downloaded - bytesAtRateStart) / seconds : 0;
        judgeMirrors(std::chrono::duration<double>(now - lastPass).count());
        lastPass = now;
        takeOverStalledRequests(rate);
        tasks_.requeueFailedTasks();
        // A segment still waiting out its back-off stays pending.
        std::string url;
        while (tasks_.hasPendingTasks() && pool_.hasReadyThread()) {
            const int source = chooseSource(url);
            if (source < 0) {
                break;
            }
            const size_t segments = SegmentsPerRequest(
                rate, requestCapacity(), tasks_.unfinishedCount(), digest_ != nullptr);
            auto* task = static_cast<CDownloadTask*>(tasks_.getNextTask());
            if (task == nullptr) {
                break;
            }
            pool_.giveRunToAThread(task, tasks_.handOutRunAfter(*task, segments - 1), source, url);
        }
        // Near the end a free worker takes over half of a long run, so that the last
        // segments do not wait for one connection while the others idle; a tail that the
        // running request finishes before a new one gets its first byte stays.
        for (int source; !tasks_.hasPendingTasks() && (source = chooseSource(url)) >= 0;) {
            const size_t worth =
                TailSegmentsWorthMoving(rate, requestCapacity(), pool_.slowestFirstByteSeconds());
            if (!pool_.moveATailToAFreeWorker(worth, source, url)) {
                break;
            }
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

int CDownloader::requestCapacity() const {
    int sources = 0;
    for (int i = 0; i < mirrors_.size(); ++i) {
        const MirrorSet::State state = mirrors_.state(i);
        sources += state == MirrorSet::State::Usable || state == MirrorSet::State::Unchecked ||
                   state == MirrorSet::State::Fetched;
    }
    return workers_ * std::max(sources, 1);
}

int CDownloader::chooseSource(std::string& url) {
    if (!pool_.hasReadyThread()) {
        return -1;
    }
    const int source = mirrors_.choose(pool_.requestsPerSource(mirrors_.size()), workers_);
    // The plan's own address is each segment's RemotePath.
    url = source > 0 ? mirrors_.requestUrl(source, std::string()) : std::string();
    return source;
}

void CDownloader::giveOn(std::vector<CDownloadTask*> segments) {
    if (segments.empty()) {
        return;
    }
    std::string url;
    const int source = chooseSource(url);
    if (source >= 0 &&
        pool_.giveRunToAThread(segments.front(),
                               std::vector<CDownloadTask*>(segments.begin() + 1, segments.end()),
                               source, url) == 1) {
        return;
    }
    // Back to the queue, to be handed out at the next free worker without a pause.
    const auto now = std::chrono::steady_clock::now();
    for (CDownloadTask* segment : segments) {
        segment->retryAt = now;
        segment->status = TASK_FAILED;
    }
}

void CDownloader::takeOverRunsOf(int source) {
    const std::vector<CThread*> busy = pool_.busyThreads();
    for (CThread* thread : busy) {
        auto* worker = static_cast<CDownloadThread*>(thread);
        if (worker->runSource() == source) {
            giveOn(worker->takeOverRun());
        }
    }
}

void CDownloader::judgeMirrors(double seconds) {
    if (mirrors_.size() < 2) {
        return;
    }
    if (mirrors_.uncheckedCount() > 0 && tasks_.ContentLength > 0) {
        mirrors_.judgeChecks(tasks_.ContentLength,
                             [this](size_t count) { return packageStart(count); });
    }
    const std::vector<int> requests = pool_.requestsPerSource(mirrors_.size());
    mirrors_.judgeRates(requests, seconds);
    // A source dropped here or by a worker's request loses the requests it still carries.
    for (int source = 0; source < mirrors_.size(); ++source) {
        if (requests[static_cast<size_t>(source)] > 0 &&
            mirrors_.state(source) == MirrorSet::State::Dropped) {
            takeOverRunsOf(source);
        }
    }
}

void CDownloader::takeOverStalledRequests(double rate) {
    const std::vector<CThread*> threads = pool_.startedThreads();
    std::vector<StallWatch::Request> requests;
    std::vector<CDownloadThread::RequestProgress> seen;
    int running = 0;
    for (CThread* thread : threads) {
        const CDownloadThread::RequestProgress progress =
            static_cast<CDownloadThread*>(thread)->requestProgress();
        seen.push_back(progress);
        requests.push_back(StallWatch::Request{progress.inTransfer, progress.started,
                                               progress.firstByte, progress.lastByte,
                                               progress.bytes});
        running += progress.inTransfer ? 1 : 0;
    }
    if (running == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // How long requests here wait for their first byte: the slowest of the last requests, and of
    // the running ones that had theirs (the first requests of a download have no others).
    auto usualFirstByte = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(pool_.slowestFirstByteSeconds()));
    for (const CDownloadThread::RequestProgress& progress : seen) {
        if (progress.firstByte != std::chrono::steady_clock::time_point{}) {
            usualFirstByte = std::max(usualFirstByte, progress.firstByte - progress.started);
        }
    }
    for (const size_t index : StallWatch::Stalled(requests, now, rate / running, usualFirstByte)) {
        auto* worker = static_cast<CDownloadThread*>(threads[index]);
        const StallWatch::Clock::time_point since = StallWatch::SilentSince(requests[index]);
        std::vector<CDownloadTask*> segments = worker->takeOverRun(since);
        if (segments.empty()) {
            continue;  // a byte came after all, or a write is under way
        }
        CDownloadTask* first = segments.front();
        ++first->RequestTimes;
        BL_LOG << " Stalled request ended: segment " << first->id << " from "
               << first->DownloadedPos << ", nothing for "
               << std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count()
               << " ms; " << segments.size() << " segment(s) go on";
        mirrors_.noteRequestEnd(seen[index].source, true, false);
        giveOn(std::move(segments));
    }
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
    digest_.reset();
    tasks_.clear();
    prefixSegment_ = 0;
    pool_.closePackageFile();
    state_ = DOWNLOADER_IDLE;
    std::lock_guard<std::mutex> guard(infoLock_);
    info_.tick = platform::GetTickCount();
}
