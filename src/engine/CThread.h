// A worker of the pool: runs one task at a time and blocks on its wake-up event in between.
// Only the scheduler gives it work (doTask) and tells it to stop; only the worker itself turns
// busy back into idle when a run returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/NamedMutex.h"
#include "src/engine/CTask.h"

enum ThreadStatus : int32_t {
    THREAD_EXIT = 0,  // leave the thread procedure
    THREAD_BUSY = 1,  // a task is assigned
    THREAD_IDLE = 2,  // waiting for work
};

class CThread {
public:
    // sharedHandle: the pool's lock, held by derived workers around shared writes.
    // finishedSignal: set after every run so the scheduler need not poll; may be null.
    explicit CThread(platform::NamedMutex* sharedHandle,
                     platform::AutoResetEvent* finishedSignal = nullptr);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread; 1 on success, 0 (logged) when it could not be started.
    int init();
    // Assigns `task` and wakes the worker; returns 1.
    int doTask(CTask* task);
    // Asks the thread procedure to end and wakes the worker.
    void stop();
    // Waits up to `milliseconds` for the thread procedure to end; true when it has ended.
    bool waitForExit(long long milliseconds);
    // stop(), then waits without limit and joins. Derived workers call it from their destructor
    // so that no run is still using their members.
    void shutdown();

    int32_t status() const { return status_; }
    CTask* currentTask() const { return currentTask_; }
    bool started() const { return thread_.joinable(); }

protected:
    // Runs the current task; the base does nothing and returns 1.
    virtual int run();
    // Runs once on the new thread before it waits for its first task (a task given meanwhile
    // waits for it); the base does nothing.
    virtual void prepare();
    // Called by stop() on the stopping thread: a worker that may be waiting inside a run or its
    // preparation wakes up there; the base does nothing.
    virtual void interrupt();

    platform::NamedMutex* sharedHandle_;

private:
    static int ThreadFunc(CThread* worker);

    platform::AutoResetEvent* finishedSignal_;
    std::atomic<int32_t> status_{THREAD_IDLE};
    std::atomic<CTask*> currentTask_{nullptr};
    platform::AutoResetEvent wakeUp_;
    std::thread thread_;
    std::mutex exitLock_;
    std::condition_variable exitChanged_;
    bool exited_ = false;
};
