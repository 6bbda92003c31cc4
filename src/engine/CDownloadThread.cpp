#include "src/engine/CDownloadThread.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/Log.h"
#include "src/engine/MirrorSet.h"
#include "src/engine/ResponseHeaders.h"

CDownloadThread::CDownloadThread(platform::NamedMutex* poolLock,
                                 platform::AutoResetEvent* finishedSignal,
                                 platform::RandomAccessFile* packageFile)
    : CThread(poolLock, finishedSignal),
      packageFile_(packageFile),
      curl_(std::make_unique<CLibcurlTool>()) {}

CDownloadThread::~CDownloadThread() {
    shutdown();
}

void CDownloadThread::prepare() {
    if (mirrors_ != nullptr && mirrorCheck_ > 0) {
        mirrors_->fetchCheck(mirrorCheck_, *curl_, [this] { return status() == THREAD_EXIT; });
        checking_ = false;
        return;
    }
    if (warmUpUrl_.empty()) {
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    curl_->warmConnection(warmUpUrl_, [this, began] {
        const int32_t now = status();
        return now == THREAD_EXIT ||
               (now == THREAD_BUSY && std::chrono::steady_clock::now() - began >= kWarmUpPatience);
    });
}

void CDownloadThread::interrupt() {
    curl_->wakeUp();
}

int CDownloadThread::run() {
    CDownloadTask* task = currentDownloadTask();
    std::vector<CDownloadTask*> following = std::move(following_);
    following_.clear();
    if (task->isComplete()) {
        // Only the first segment can be complete before its request: the others are fetched
        // in a later run.
        for (CDownloadTask* next : following) {
            failTask(*next, 0, false);
        }
        task->status = TASK_DONE;
        return 1;
    }
    int64_t last = 0;
    {
        std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
        run_.assign(1, task);
        run_.insert(run_.end(), following.begin(), following.end());
        writing_ = 0;
        givenBack_.clear();
        endedTheRequest_ = false;
        abandoned_ = false;
        runStarted_ = std::chrono::steady_clock::now();
        firstByteAt_ = {};
        lastByteAt_ = {};
        requestBytes_ = 0;
        inRun_ = true;
        inTransfer_ = true;
        last = run_.back()->EndPos;  // the scheduler may cut run_ from here on
    }
    requestSegment(*task, last);  // a failed request shows in its incomplete segments
    firstByteSeconds_ = curl_->lastFirstByteSeconds();
    std::vector<CDownloadTask*> incomplete;
    std::vector<CDownloadTask*> givenBack;
    bool abandoned = false;
    {
        std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
        for (CDownloadTask* segment : run_) {
            if (segment->isComplete()) {
                segment->status = TASK_DONE;
            } else {
                incomplete.push_back(segment);
            }
        }
        run_.clear();
        givenBack.swap(givenBack_);
        inRun_ = false;
        inTransfer_ = false;
        abandoned = abandoned_;
    }
    for (CDownloadTask* segment : givenBack) {
        failTask(*segment, 0, false);
    }
    const int status = task->lastResponseStatus;
    const bool finalRefusal = IsFinalRefusal(status);
    bool reportRefusal = true;
    // A request whose segments were taken over neither failed nor succeeded for its source (the
    // scheduler noted why it took them).
    if (mirrors_ != nullptr && !abandoned) {
        const bool dropped =
            mirrors_->noteRequestEnd(runSource_, !incomplete.empty(), finalRefusal);
        reportRefusal = !(dropped && finalRefusal);
    }
    bool first = true;
    for (CDownloadTask* segment : incomplete) {
        failTask(*segment, status, first, reportRefusal);
        first = false;
    }
    return 1;
}

CDownloadThread::RequestProgress CDownloadThread::requestProgress() const {
    std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
    RequestProgress progress;
    progress.inTransfer = inTransfer_ && writing_ < run_.size() && !abandoned_;
    progress.started = runStarted_;
    progress.firstByte = firstByteAt_;
    progress.lastByte = lastByteAt_;
    progress.bytes = requestBytes_;
    progress.source = runSource_;
    return progress;
}

std::vector<CDownloadTask*> CDownloadThread::takeOverRun(
    std::chrono::steady_clock::time_point silentSince) {
    std::vector<CDownloadTask*> taken;
    {
        std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
        if (!inTransfer_ || landing_ || abandoned_ || writing_ >= run_.size() ||
            lastByteAt_ > silentSince) {
            return taken;
        }
        taken.assign(run_.begin() + static_cast<std::ptrdiff_t>(writing_), run_.end());
        run_.resize(writing_);
        abandoned_ = true;
    }
    curl_->wakeUp();
    return taken;
}

void CDownloadThread::failTask(CDownloadTask& task, int status, bool costsAFailure, bool report) {
    auto retryAt = std::chrono::steady_clock::now();
    if (costsAFailure) {
        const int failures = ++task.RequestTimes;
        task.lastResponseStatus = status;
        if (refusal_ != nullptr && report && IsFinalRefusal(status)) {
            int noTask = 0;
            if (refusal_->taskId.compare_exchange_strong(noTask, task.id.load())) {
                refusal_->status = status;  // after the id: a status seen names its segment
            }
        }
        retryAt += std::chrono::milliseconds(RetryDelayMs(failures));
    }
    task.retryAt = retryAt;
    task.status = TASK_FAILED;  // last: the scheduler reads the fields above after seeing it
}

void CDownloadThread::logSegmentLine(const std::string& line) {
    if (segmentLog_ != nullptr) {
        segmentLog_->write(line);
    } else {
        BL_LOG << line;
    }
}

long long CDownloadThread::RetryDelayMs(int failures) {
    long long delay = kFirstRetryDelayMs;
    for (int i = 1; i < failures && delay < kMaxRetryDelayMs; ++i) {
        delay *= 2;
    }
    return std::min(delay, kMaxRetryDelayMs);
}

bool CDownloadThread::IsFinalRefusal(int status) {
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

std::vector<CDownloadTask*> CDownloadThread::giveUpTail(size_t minimum) {
    std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
    // The segment being written and the one after it stay: the request is never cut close to
    // a byte that is about to land.
    const size_t firstFree = writing_ + 2;
    if (run_.size() < firstFree + minimum) {
        return {};
    }
    const size_t cut = run_.size() - (run_.size() - firstFree + 1) / 2;
    if (run_.size() - cut < minimum) {
        return {};
    }
    std::vector<CDownloadTask*> tail(run_.begin() + static_cast<std::ptrdiff_t>(cut), run_.end());
    run_.resize(cut);
    return tail;
}

int CDownloadThread::requestSegment(CDownloadTask& first, int64_t last) {
    const int code =
        curl_->httpDownloadContent(runUrl_.empty() ? first.RemotePath : runUrl_,
                                   first.DownloadedPos, last, first.ContentLength, this);
    if (!abandoned_) {
        first.lastResponseStatus = curl_->lastResponseStatus();
    }
    return code;
}

int CDownloadThread::segmentId() const {
    const CDownloadTask* task = currentDownloadTask();
    return task != nullptr ? task->id.load() : 0;
}

namespace {

std::string WithoutLineEnd(std::string_view line) {
    return std::string(line.substr(0, line.find_first_of("\r\n")));
}

// Joins a new CDN part into the segment text and drops it again when the result is what the
// plan-time probe saw, so only segments served differently keep a text.
void CombineCdnText(CDownloadTask& task, const std::string& combined, bool wasEmpty) {
    task.segmentCdnText = combined;
    if (!wasEmpty && task.segmentCdnText == task.planCdnText) {
        task.segmentCdnText.clear();
    }
}

}  // namespace

bool CDownloadThread::acceptHeader(std::string_view line) {
    CDownloadTask* task = currentDownloadTask();
    if (task == nullptr || task->ContentLength == 0) {
        return true;
    }
    if (auto ray = ResponseHeaders::Value(line, "CF-RAY")) {
        const size_t dash = ray->find('-');
        if (dash != std::string_view::npos) {
            std::string location(ray->substr(dash + 1));
            const bool wasEmpty = task->segmentCdnText.empty();
            CombineCdnText(*task, wasEmpty ? location : location + "/" + task->segmentCdnText,
                           wasEmpty);
        }
    } else if (auto cache = ResponseHeaders::Value(line, "CF-Cache-Status")) {
        std::string status(*cache);
        const bool wasEmpty = task->segmentCdnText.empty();
        CombineCdnText(*task, wasEmpty ? status : task->segmentCdnText + "/" + status, wasEmpty);
    } else if (auto range = ResponseHeaders::Value(line, "Content-Range")) {
        const size_t slash = range->rfind('/');
        if (slash == std::string_view::npos) {
            logSegmentLine(" HeaderCallback error2: " + WithoutLineEnd(line));
            return false;
        }
        const std::optional<int64_t> total = ResponseHeaders::Decimal(range->substr(slash + 1));
        if (!total || *total != task->ContentLength) {
            logSegmentLine(" HeaderCallback error1: " + std::to_string(task->ContentLength) +
                           " != " + WithoutLineEnd(line));
            return false;
        }
    }
    return true;
}

size_t CDownloadThread::writeAt(int64_t offset, const char* data, size_t bytes) {
    size_t taken = 0;   // of these bytes: written or held
    size_t onDisk = 0;  // of these bytes: written
    bool writeFailed = false;
    CDownloadTask* task = nullptr;
    bool cutShort = false;
    {
        std::unique_lock<platform::NamedMutex> guard(*sharedHandle_);
        if (!inRun_ && run_.empty() && currentDownloadTask() != nullptr) {
            // A request made outside run(): its run is the current task alone.
            run_.assign(1, currentDownloadTask());
            writing_ = 0;
        }
        const auto arrived = std::chrono::steady_clock::now();
        if (firstByteAt_ == std::chrono::steady_clock::time_point{}) {
            firstByteAt_ = arrived;
        }
        lastByteAt_ = arrived;
        requestBytes_ += static_cast<int64_t>(bytes);
        // Bytes for another place than where the run writes next land nowhere.
        const bool misplaced =
            writing_ < run_.size() &&
            run_[writing_]->DownloadedPos + static_cast<int64_t>(held_.size()) != offset;
        if (misplaced) {
            task = run_[writing_];
        }
        // The held bytes of earlier calls come first in the buffer.
        size_t heldBefore = held_.size();
        const auto now = std::chrono::steady_clock::now();
        while (!misplaced && taken < bytes && writing_ < run_.size()) {
            // The bytes go to the disk outside the lock, so that the other workers and the
            // scheduler never wait for a write. The place stays this worker's meanwhile: only it
            // moves its segments' positions, and a tail is never cut at the segment being
            // written nor at the one after it (giveUpTail).
            task = run_[writing_];
            const int64_t room =
                task->dataEnd() - task->DownloadedPos - static_cast<int64_t>(held_.size());
            if (room > 0) {
                const size_t wanted = std::min(bytes - taken, static_cast<size_t>(room));
                const char* piece = data + taken;
                if (held_.empty() &&
                    (wanted >= kHeldBytes || static_cast<int64_t>(wanted) == room)) {
                    // Nothing to join it with, and enough on its own.
                    const size_t landed = land(guard, *task, piece, wanted);
                    taken += landed;
                    onDisk += landed;
                    writeFailed = landed != wanted;
                } else {
                    if (held_.empty()) {
                        held_.reserve(kHeldBytes);
                        heldSince_ = now;
                    }
                    const size_t joined = std::min(wanted, kHeldBytes - held_.size());
                    held_.insert(held_.end(), piece, piece + joined);
                    taken += joined;
                    const bool whole =
                        task->DownloadedPos + static_cast<int64_t>(held_.size()) == task->dataEnd();
                    if (whole || held_.size() == kHeldBytes || now - heldSince_ >= kHeldFor) {
                        const size_t held = held_.size();
                        const size_t landed = landHeld(guard);
                        onDisk += landed > heldBefore ? landed - heldBefore : 0;
                        heldBefore = 0;
                        writeFailed = landed != held;
                    }
                }
                if (writeFailed) {
                    break;
                }
                if (task->DownloadedPos + static_cast<int64_t>(held_.size()) < task->dataEnd()) {
                    continue;  // the segment takes the rest of these bytes too
                }
            }
            // Counted as done at once; the scheduler may save it in the resume file.
            task->status = TASK_DONE;
            ++writing_;
            if (writing_ < run_.size() &&
                std::chrono::steady_clock::now() - runStarted_ >= runEndsAfter_) {
                // The request ends here: writing nothing more ends the transfer.
                givenBack_.assign(run_.begin() + static_cast<std::ptrdiff_t>(writing_), run_.end());
                run_.resize(writing_);
                break;
            }
            if (writing_ < run_.size() && run_[writing_]->DownloadedPos != task->dataEnd()) {
                break;  // not the next bytes of the package: never written at a wrong offset
            }
        }
        cutShort = writing_ >= run_.size();
    }
    if (writeFailed) {
        endedTheRequest_ = false;
        logWriteError(*task, bytes, onDisk);
        return onDisk;
    }
    endedTheRequest_ = taken != bytes && cutShort;
    // Bytes past the run's end (its tail went to another worker, or the server sent more than
    // asked) end the request without a write error.
    if (taken != bytes && task != nullptr && !cutShort) {
        logWriteError(*task, bytes, taken);
    }
    return taken;
}

void CDownloadThread::finishRequest() {
    std::unique_lock<platform::NamedMutex> guard(*sharedHandle_);
    if (held_.empty() || writing_ >= run_.size()) {
        held_.clear();
        return;
    }
    const size_t held = held_.size();
    const size_t landed = landHeld(guard);
    if (landed != held) {
        logWriteError(*run_[writing_], held, landed);
    }
}

size_t CDownloadThread::land(std::unique_lock<platform::NamedMutex>& guard, CDownloadTask& task,
                             const char* data, size_t bytes) {
    const int64_t at = task.DownloadedPos;
    landing_ = true;
    guard.unlock();
    int error = 0;
    const size_t landed = bytes == 0 ? 0 : packageFile_->writeAt(at, data, bytes, &error);
    if (landed != 0 && mirrors_ != nullptr) {
        mirrors_->noteBytes(runSource_, static_cast<int64_t>(landed));
    }
    if (landed != bytes && (error == ENOSPC || error == EDQUOT) && diskFull_ != nullptr) {
        int noTask = 0;
        if (diskFull_->taskId.compare_exchange_strong(noTask, task.id.load())) {
            diskFull_->error = error;  // after the id: an error seen names its segment
        }
    }
    guard.lock();
    task.DownloadedPos += static_cast<int64_t>(landed);
    landing_ = false;
    if (landed != 0 && lastWriteAt_ != nullptr) {
        *lastWriteAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    if (landed != 0 && written_ != nullptr) {
        written_->Set();
    }
    return landed;
}

size_t CDownloadThread::landHeld(std::unique_lock<platform::NamedMutex>& guard) {
    const size_t landed = land(guard, *run_[writing_], held_.data(), held_.size());
    held_.clear();
    return landed;
}

void CDownloadThread::logWriteError(const CDownloadTask& task, size_t received, size_t written) {
    BL_LOG << " Thread: " << task.id << " Write Error. Task id：" << task.id
           << " Download to:" << task.DownloadedPos << " Receive:" << received
           << " Write:" << written << " Task EndPos:" << task.EndPos;
}
