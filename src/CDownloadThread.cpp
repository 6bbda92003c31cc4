/*
 * Runs one segment download per task and turns its outcome into a task status. run() calls
 * requestSegment(), which blocks while the HTTP tool hands each received piece to downloadFunc()
 * and so to writeSegmentData(), which advances DownloadedPos under the pool's lock. Back in run(),
 * that position and the result code together decide between done and failed.
 */
#include "src/CDownloadThread.h"

#include <algorithm>
#include <mutex>

#include "platform/Log.h"

CDownloadThread::CDownloadThread(platform::NamedMutex* poolLock,
                                 platform::AutoResetEvent* finishedSignal,
                                 platform::RandomAccessFile* packageFile)
    : CThread(poolLock, finishedSignal),
      packageFile_(packageFile),
      curl_(std::make_unique<CLibcurlTool>()) {}

// Called here because run() uses curl_: once the base destructor starts, curl_ is gone and the
// override can no longer be reached.
CDownloadThread::~CDownloadThread() {
    shutdown();
}

int CDownloadThread::run() {
    CDownloadTask* task = currentDownloadTask();
    // A request can end with an error after the last byte was written; such a task is marked
    // failed, and its next run ends here without another request.
    if (task->isComplete()) {
        task->status = TASK_DONE;
        return 1;
    }
    const int code = requestSegment(*task);
    bool complete;
    {
        std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
        complete = task->isComplete();
    }
    if (code == 0 && complete) {
        task->status = TASK_DONE;
        return 1;
    }
    const int failures = ++task->RequestTimes;
    const int status = task->lastResponseStatus;
    if (refusal_ != nullptr && IsFinalRefusal(status)) {
        int noTask = 0;
        // Only the first refusal finds taskId 0 and swaps its own id in; later ones leave the
        // report unchanged.
        if (refusal_->taskId.compare_exchange_strong(noTask, task->id.load())) {
            refusal_->status = status;  // after the id: a status seen names its segment
        }
    }
    task->retryAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryDelayMs(failures));
    task->status = TASK_FAILED;  // last: the scheduler reads the fields above after seeing it
    return 1;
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
    // One failure gives 100 ms, four give 800; from the seventh on, 6400 is cut to 5000. Stopping
    // at the limit also keeps a large count from overflowing the delay.
    for (int i = 1; i < failures && delay < kMaxRetryDelayMs; ++i) {
        delay *= 2;
    }
    return std::min(delay, kMaxRetryDelayMs);
}

bool CDownloadThread::IsFinalRefusal(int status) {
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

int CDownloadThread::requestSegment(CDownloadTask& task) {
    return curl_->httpDownloadContent(task.RemotePath, task.DownloadedPos, task.EndPos,
                                      task.ContentLength, this);
}

size_t CDownloadThread::writeSegmentData(const char* data, size_t bytes) {
    CDownloadTask* task = currentDownloadTask();
    size_t written = 0;
    {
        std::lock_guard<platform::NamedMutex> guard(*sharedHandle_);
        const int64_t room = task->dataEnd() - task->DownloadedPos;
        // With 1000 bytes of room and 16384 received, 1000 are written and returned; libcurl takes
        // a count that differs from what it delivered as a write error and ends the transfer.
        const size_t wanted = room <= 0 ? 0 : std::min(bytes, static_cast<size_t>(room));
        written = packageFile_->writeAt(task->DownloadedPos, data, wanted);
        task->DownloadedPos += static_cast<int64_t>(written);
    }
    if (written != bytes) {
        BL_LOG << " Thread: " << task->id << " Write Error. Task id：" << task->id
               << " Download to:" << task->DownloadedPos << " Receive:" << bytes
               << " Write:" << written << " Task EndPos:" << task->EndPos;
    }
    return written;
}

size_t downloadFunc(void* data, size_t size, size_t count, void* thread) {
    return static_cast<CDownloadThread*>(thread)->writeSegmentData(static_cast<const char*>(data),
                                                                   size * count);
}
