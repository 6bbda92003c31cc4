/*
 * Builds a set of workers that write into one package file, and hands each of them runs of
 * segments to fetch. createThreads points every worker at the pool's lock, signals, reports, log
 * and connection share before starting it, so these must outlive the workers. After that, a run
 * reaches a free worker through giveRunToAThread, either fresh from the caller or as a tail that
 * moveATailToAFreeWorker took from a busy one. The remaining queries read figures off the workers
 * for the caller's scheduling.
 */
#include "src/engine/CDownloadThreadManager.h"

#include <algorithm>

#include "platform/Log.h"
#include "src/engine/CDownloadThread.h"

CDownloadThreadManager::CDownloadThreadManager(std::string localPath)
    : localPath_(std::move(localPath)) {}

CDownloadThreadManager::~CDownloadThreadManager() {
    // The base class that adopted the workers is destroyed after this class's members, so the
    // workers have to end here, while what they point to still exists.
    closePackageFile();
}

int CDownloadThreadManager::createThreads(int n) {
    packageFile_ = platform::RandomAccessFile::OpenOrCreate(localPath_);
    if (!packageFile_) {
        BL_LOG << "local file is NULL";
        return -1;
    }
    BL_LOG << " Create threads and init: " << n;
    sharedConnections_ = std::max(n, 0) + 1;
    const int sources = mirrors_ != nullptr ? mirrors_->size() : 1;
    int started = 0;
    for (int i = 0; i < n; ++i) {
        auto worker =
            std::make_unique<CDownloadThread>(&lock_, &workerFinished_, packageFile_.get());
        worker->setRefusalReport(&refusal_);
        worker->setDiskFullReport(&diskFull_);
        worker->setMirrors(mirrors_);
        worker->setWrittenSignal(&moreWritten_, &lastWriteAt_);
        worker->setSegmentLog(&segmentLog_);
        worker->setCurlShare(curlShare_.handle(), sharedConnections_);
        // An equal share of the workers per source, in the order of the sources.
        const int home = static_cast<int>(static_cast<int64_t>(i) * sources / std::max(n, 1));
        // With 8 workers and 2 sources, workers 0 to 3 get home 0 and 4 to 7 get home 1; worker 4
        // is the first of its home because 3 * 2 / 8 is still 0.
        const bool firstOfHome = i == 0 || static_cast<int64_t>(i - 1) * sources / n != home;
        if (home > 0 && firstOfHome) {
            worker->setMirrorCheck(home);
        } else if (curlShare_.handle() != nullptr) {
            // A home above 0 needs more than one source, so mirrors_ is not null when it is used
            // here.
            worker->setWarmUpUrl(home > 0 ? mirrors_->url(home) : warmUpUrl_);
        }
        // A worker that fails to start is destroyed at the end of this pass and not counted.
        if (worker->init() == 1) {
            adoptStartedThread(std::move(worker));
            ++started;
        }
    }
    return started;
}

bool CDownloadThreadManager::hasReadyThread() {
    return putReadyThreadNext([](const CThread& worker) {
        return !static_cast<const CDownloadThread&>(worker).checking();
    });
}

int CDownloadThreadManager::giveRunToAThread(CDownloadTask* first,
                                             std::vector<CDownloadTask*> following, int source,
                                             std::string url) {
    auto* worker = hasReadyThread() ? static_cast<CDownloadThread*>(nextFreeThread()) : nullptr;
    if (worker == nullptr) {
        BL_LOG << "get free thread is null" << first->id;
        return 0;
    }
    // The rest of the run and its source go in before the first task, which sets the worker going.
    worker->setFollowingTasks(std::move(following));
    worker->setRunSource(source, std::move(url));
    return giveTaskToAThreadTodo(first);
}

bool CDownloadThreadManager::moveATailToAFreeWorker(size_t minimum, int source, std::string url) {
    // Checked before any tail is taken: segments given up with no worker to receive them would
    // stay handed out with nobody fetching them.
    if (!hasReadyThread()) {
        return false;
    }
    for (CThread* busy : busyThreads()) {
        std::vector<CDownloadTask*> tail = static_cast<CDownloadThread*>(busy)->giveUpTail(minimum);
        if (!tail.empty()) {
            CDownloadTask* first = tail.front();
            tail.erase(tail.begin());
            giveRunToAThread(first, std::move(tail), source, std::move(url));
            return true;
        }
    }
    return false;
}

std::vector<int> CDownloadThreadManager::requestsPerSource(int sources) const {
    std::vector<int> requests(static_cast<size_t>(std::max(sources, 1)), 0);
    for (const CThread* busy : busyThreads()) {
        const int source = static_cast<const CDownloadThread*>(busy)->runSource();
        // A source outside the caller's range is left out of the counts.
        if (source >= 0 && source < static_cast<int>(requests.size())) {
            ++requests[static_cast<size_t>(source)];
        }
    }
    return requests;
}

double CDownloadThreadManager::slowestFirstByteSeconds() const {
    double slowest = 0;
    if (const CThread* next = nextFreeThread()) {
        slowest = static_cast<const CDownloadThread*>(next)->firstByteSeconds();
    }
    for (const CThread* busy : busyThreads()) {
        slowest = std::max(slowest, static_cast<const CDownloadThread*>(busy)->firstByteSeconds());
    }
    return slowest;
}

void CDownloadThreadManager::closePackageFile() {
    // Workers write through a plain pointer to the file, so they end before it closes.
    clearThreads();
    packageFile_.reset();
}
