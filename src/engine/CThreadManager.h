// The pool of workers: a free list (reused last-in first-out), a busy list and every worker that
// started. All workers share the pool's lock, the mutex named "mutex_for_downloadthread" within
// this process: every pool in the process serialises its shared writes on it.
// The lists are touched only by the scheduler thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/NamedMutex.h"
#include "src/engine/CTask.h"
#include "src/engine/CThread.h"

class CThreadManager {
public:
    CThreadManager();
    virtual ~CThreadManager();
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    // Starts up to n workers; returns how many started.
    virtual int createThreads(int n);

    // The most recently freed worker, removed from the free list; null (logged) when none is free.
    CThread* getOneFreeThreads();
    // Gives `task` to a free worker and marks the worker busy; 0 (logged) when none is free.
    int giveTaskToAThreadTodo(CTask* task);
    // Moves every busy worker that has gone idle to the free list.
    void recycleIdleThreads();
    bool hasBusyThreads() const { return !busy_.empty(); }
    bool hasFreeThreads() const { return !free_.empty(); }
    const std::vector<CThread*>& busyThreads() const { return busy_; }
    // Every worker that started, busy or free.
    std::vector<CThread*> startedThreads() const;
    // Tells every free worker to stop and waits for each worker in turn (bounded); returns 1.
    int stopThreads();
    // Stops and joins every worker and empties all lists.
    void clearThreads();

    platform::NamedMutex& lock() { return lock_; }
    // Set by every worker when a run returns.
    platform::AutoResetEvent& workerFinished() { return workerFinished_; }
    size_t startedCount() const { return threads_.size(); }

    // How long stopThreads waits for each worker (30 s; tests shorten it).
    void setStopWaitMilliseconds(long long milliseconds) { stopWaitMilliseconds_ = milliseconds; }

protected:
    // The worker that giveTaskToAThreadTodo uses next; null when none is free.
    CThread* nextFreeThread() const { return free_.empty() ? nullptr : free_.back(); }
    // Makes the most recently freed worker that `ready` accepts the next one to be used; false
    // (nothing changed) when no free worker is ready.
    bool putReadyThreadNext(const std::function<bool(const CThread&)>& ready);
    // Keeps a worker whose init() succeeded: it becomes free.
    void adoptStartedThread(std::unique_ptr<CThread> worker);

    platform::NamedMutex lock_;
    platform::AutoResetEvent workerFinished_;

private:
    std::vector<std::unique_ptr<CThread>> threads_;
    std::vector<CThread*> free_;
    std::vector<CThread*> busy_;
    long long stopWaitMilliseconds_ = 30000;
};
