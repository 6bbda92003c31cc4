/*
 * Runs one thread procedure that is steered by an atomic status and an auto-reset event. doTask
 * and stop change the status and then set the event; the procedure reads the status again after
 * each wake-up and waits, runs or leaves. After a run it goes idle and signals the scheduler, and
 * at its end it raises a flag that waitForExit watches.
 */
#include "src/engine/CThread.h"

#include <chrono>
#include <system_error>

#include "platform/Log.h"
#include "platform/Process.h"

CThread::CThread(platform::NamedMutex* sharedHandle, platform::AutoResetEvent* finishedSignal)
    : sharedHandle_(sharedHandle), finishedSignal_(finishedSignal) {}

CThread::~CThread() {
    shutdown();
}

int CThread::init() {
    try {
        thread_ = std::thread(&CThread::ThreadFunc, this);
    } catch (const std::system_error& error) {
        BL_LOG << "  creat thread error code =  " << error.code().value();
        return 0;
    }
    return 1;
}

int CThread::doTask(CTask* task) {
    // Stored before the busy status, so a worker that sees busy finds this task and not the
    // previous one.
    currentTask_ = task;
    BL_LOG << "do task task id = " << task->id << "   task  sattus = " << task->status
           << "  thread status = " << status_;
    status_ = THREAD_BUSY;
    wakeUp_.Set();
    return 1;
}

void CThread::stop() {
    status_ = THREAD_EXIT;
    wakeUp_.Set();
    interrupt();
}

bool CThread::waitForExit(long long milliseconds) {
    std::unique_lock<std::mutex> guard(exitLock_);
    return exitChanged_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                 [this] { return exited_; });
}

void CThread::shutdown() {
    if (thread_.joinable()) {
        stop();
        thread_.join();
    }
}

int CThread::run() {
    return 1;
}

void CThread::prepare() {}

void CThread::interrupt() {}

int CThread::ThreadFunc(CThread* worker) {
    worker->prepare();
    for (;;) {
        const int32_t status = worker->status_;
        if (status == THREAD_IDLE) {
            BL_LOG << "wait befor thread" << platform::CurrentThreadId();
            // The event stays set until a wait consumes it, so a task given between the status
            // read and this wait is not missed.
            worker->wakeUp_.Wait();
            BL_LOG << "wait after thread" << platform::CurrentThreadId();
        } else if (status == THREAD_EXIT) {
            break;
        } else {
            worker->run();
            // A stop that arrived during the run must not be overwritten by idle.
            int32_t busy = THREAD_BUSY;
            worker->status_.compare_exchange_strong(busy, THREAD_IDLE);
            if (worker->finishedSignal_ != nullptr) {
                worker->finishedSignal_->Set();
            }
        }
    }
    {
        // Changed under the lock, so a waiter cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard<std::mutex> guard(worker->exitLock_);
        worker->exited_ = true;
    }
    worker->exitChanged_.notify_all();
    return 1;
}
