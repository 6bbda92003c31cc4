/*
 * Builds the workers around one package file, one connection share, one refusal report and one
 * log, all owned here and lent to them as plain pointers. The scheduler then hands out runs with
 * giveRunToAThread() and, near the end, splits long ones with moveATailToAFreeWorker().
 */
#include "src/CDownloadThreadManager.h"

#include <algorithm>

#include "platform/Log.h"
#include "src/CDownloadThread.h"

CDownloadThreadManager::CDownloadThreadManager(std::string localPath)
    : localPath_(std::move(localPath)) {}

// Members are destroyed before the base class that keeps the workers, so these must be gone first.
CDownloadThreadManager::~CDownloadThreadManager() {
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
    int started = 0;
    for (int i = 1; i <= n; ++i) {
        auto worker =
            std::make_unique<CDownloadThread>(&lock_, &workerFinished_, packageFile_.get());
        worker->setRefusalReport(&refusal_);
        worker->setSegmentLog(&segmentLog_);
        worker->setCurlShare(curlShare_.handle(), sharedConnections_);
        if (curlShare_.handle() != nullptr) {
            worker->setWarmUpUrl(warmUpUrl_);
        }
        // A worker that fails to start is destroyed at the end of this pass, so the result can be
        // below n, even 0.
        if (worker->init() == 1) {
            adoptStartedThread(std::move(worker));
            ++started;
        }
    }
    return started;
}

int CDownloadThreadManager::giveRunToAThread(CDownloadTask* first,
                                             std::vector<CDownloadTask*> following) {
    auto* worker = static_cast<CDownloadThread*>(nextFreeThread());
    if (worker != nullptr) {
        // Set before the task is given, since the worker may start on it at once.
        worker->setFollowingTasks(std::move(following));
    }
    return giveTaskToAThreadTodo(first);
}

bool CDownloadThreadManager::moveATailToAFreeWorker(size_t minimum) {
    if (!hasFreeThreads()) {
        return false;
    }
    for (CThread* busy : busyThreads()) {
        // A tail of segments 10, 11 and 12 becomes first 10 with 11 and 12 following. One tail is
        // moved per call; the caller repeats until false.
        std::vector<CDownloadTask*> tail = static_cast<CDownloadThread*>(busy)->giveUpTail(minimum);
        if (!tail.empty()) {
            CDownloadTask* first = tail.front();
            tail.erase(tail.begin());
            giveRunToAThread(first, std::move(tail));
            return true;
        }
    }
    return false;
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
    clearThreads();
    packageFile_.reset();
}
