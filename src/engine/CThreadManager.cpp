/*
 * Keeps started workers in an owning list and moves raw pointers to them between a free and a busy
 * list. giveTaskToAThreadTodo takes from the back of the free list, and recycleIdleThreads returns
 * a worker once its status is idle again. Shutdown has two forms: stopThreads waits for a limited
 * time and keeps the lists, while clearThreads joins without limit and empties them.
 */
#include "src/engine/CThreadManager.h"

#include <algorithm>

#include "platform/Log.h"

// Every pool of this process shares the lock; other processes write other files and need not
// wait for it, so it takes no system call.
CThreadManager::CThreadManager()
    : lock_("mutex_for_downloadthread", platform::NamedMutex::Scope::Process) {}

CThreadManager::~CThreadManager() {
    clearThreads();
}

int CThreadManager::createThreads(int n) {
    int started = 0;
    for (int i = 1; i <= n; ++i) {
        // A worker that fails to start is destroyed at the end of its pass, so the pool may end up
        // smaller than n.
        auto worker = std::make_unique<CThread>(&lock_, &workerFinished_);
        if (worker->init() == 1) {
            adoptStartedThread(std::move(worker));
            ++started;
        }
    }
    return started;
}

void CThreadManager::adoptStartedThread(std::unique_ptr<CThread> worker) {
    free_.push_back(worker.get());
    threads_.push_back(std::move(worker));
}

CThread* CThreadManager::getOneFreeThreads() {
    if (free_.empty()) {
        BL_LOG << "is no free threads";
        return nullptr;
    }
    CThread* worker = free_.back();
    free_.pop_back();
    return worker;
}

int CThreadManager::giveTaskToAThreadTodo(CTask* task) {
    CThread* worker = getOneFreeThreads();
    if (worker == nullptr) {
        BL_LOG << "get free thread is null" << task->id;
        return 0;
    }
    worker->doTask(task);
    busy_.push_back(worker);
    return 1;
}

bool CThreadManager::putReadyThreadNext(const std::function<bool(const CThread&)>& ready) {
    for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
        if (ready(**it)) {
            CThread* worker = *it;
            // A reverse iterator's base is one element further on, hence the step before
            // converting. With free workers A, B, C and only B ready, the list becomes A, C, B and
            // B is used next.
            free_.erase(std::next(it).base());
            free_.push_back(worker);
            return true;
        }
    }
    return false;
}

std::vector<CThread*> CThreadManager::startedThreads() const {
    std::vector<CThread*> started;
    for (const auto& worker : threads_) {
        started.push_back(worker.get());
    }
    return started;
}

void CThreadManager::recycleIdleThreads() {
    for (auto it = busy_.begin(); it != busy_.end();) {
        if ((*it)->status() == THREAD_IDLE) {
            free_.push_back(*it);
            it = busy_.erase(it);
        } else {
            ++it;
        }
    }
}

int CThreadManager::stopThreads() {
    for (CThread* worker : free_) {
        worker->stop();
    }
    BL_LOG << "start wait threads eixt";
    for (const auto& worker : threads_) {
        // The limit applies to each worker separately: three that do not end take 3 * 30 s at the
        // default.
        worker->waitForExit(stopWaitMilliseconds_);
    }
    BL_LOG << "end wait threads eixt";
    return 1;
}

void CThreadManager::clearThreads() {
    for (const auto& worker : threads_) {
        worker->shutdown();
    }
    free_.clear();
    busy_.clear();
    threads_.clear();
}
