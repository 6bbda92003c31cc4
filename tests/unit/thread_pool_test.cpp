// ctest-labels: tsan
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "src/engine/CTaskManager.h"
#include "src/engine/CThreadManager.h"

namespace {

// The status defaults to TASK_NEW, so a test names one only when it matters. The caller owns the
// task until it moves it into a manager.
std::unique_ptr<CTask> MakeTask(int id, int32_t status = TASK_NEW) {
    auto task = std::make_unique<CTask>();
    task->id = id;
    task->status = status;
    return task;
}

// Comparing ids in queue order checks both which tasks a queue holds and how they are ordered.
std::vector<int> Ids(const std::deque<CTask*>& tasks) {
    std::vector<int> ids;
    for (const CTask* task : tasks) {
        ids.push_back(task->id);
    }
    return ids;
}

TEST(TaskManagerTest, AddTaskRoutesDoneTasksToHandedOutAndOthersToPending) {
    CTaskManager manager;
    EXPECT_EQ(manager.addTask(nullptr), 0);
    EXPECT_EQ(manager.addTask(MakeTask(1)), 1);
    EXPECT_EQ(manager.addTask(MakeTask(2, TASK_DONE)), 1);
    EXPECT_EQ(manager.addTask(MakeTask(3, TASK_FAILED)), 1);
    EXPECT_EQ(manager.addTask(MakeTask(4, TASK_RUNNING)), 1);

    // Only TASK_DONE skips the pending queue. A task added as running or failed still waits for a
    // worker, because no worker of this manager holds it.
    EXPECT_EQ(Ids(manager.pendingTasks()), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Ids(manager.handedOutTasks()), (std::vector<int>{2}));
    EXPECT_EQ(manager.allTasks().size(), 4u);
}

TEST(TaskManagerTest, GetNextTaskHandsOutFromTheFrontAndNullWhenEmpty) {
    CTaskManager manager;
    EXPECT_EQ(manager.getNextTask(), nullptr);
    EXPECT_TRUE(manager.handedOutTasks().empty());

    manager.addTask(MakeTask(1));
    manager.addTask(MakeTask(2, TASK_FAILED));
    CTask* first = manager.getNextTask();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1);
    // Handing out and marking as running happen in one call, whatever the status was before.
    EXPECT_EQ(first->status, TASK_RUNNING);
    EXPECT_EQ(Ids(manager.handedOutTasks()), (std::vector<int>{1}));
    EXPECT_EQ(Ids(manager.pendingTasks()), (std::vector<int>{2}));
}

TEST(TaskManagerTest, RequeueMovesOnlyNewAndFailedTasksBackInOrder) {
    CTaskManager manager;
    for (int id = 1; id <= 5; ++id) {
        manager.addTask(MakeTask(id));
    }
    // The condition does the work: each call moves one task to the handed-out queue until null
    // reports that none is left.
    while (manager.getNextTask() != nullptr) {
    }
    const int32_t after[] = {TASK_RUNNING, TASK_FAILED, TASK_DONE, TASK_NEW, TASK_FAILED};
    for (int i = 0; i < 5; ++i) {
        // The tasks are listed in the order they were added, so index i is the task with id i + 1:
        // ids 2 and 5 fail, and id 4 goes back to new.
        manager.allTasks()[i]->status = after[i];
    }
    EXPECT_TRUE(manager.hasUnfinishedTasks());

    manager.requeueFailedTasks();
    // Id 1 is still running and id 3 is done, so both stay handed out. A running task put back
    // here could be given to a second worker.
    EXPECT_EQ(Ids(manager.pendingTasks()), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(Ids(manager.handedOutTasks()), (std::vector<int>{1, 3}));
}

TEST(TaskManagerTest, CompletionQueries) {
    CTaskManager empty;
    // With no tasks at all, nothing is unfinished, so an empty manager counts as done.
    EXPECT_TRUE(empty.allTasksDone());
    EXPECT_FALSE(empty.hasUnfinishedTasks());

    CTaskManager manager;
    manager.setTasksCount(2);
    manager.addTask(MakeTask(1, TASK_DONE));
    manager.addTask(MakeTask(2, TASK_DONE));
    EXPECT_TRUE(manager.allTasksDone());
    EXPECT_FALSE(manager.hasUnfinishedTasks());

    // Completion follows each task's status, not the queue it sits in, so the change shows without
    // a requeue.
    manager.allTasks()[1]->status = TASK_FAILED;  // handed out but failed
    EXPECT_FALSE(manager.allTasksDone());
    EXPECT_TRUE(manager.hasUnfinishedTasks());

    manager.clear();
    EXPECT_TRUE(manager.allTasks().empty());
    EXPECT_EQ(manager.tasksCount(), 0);
}

// A worker whose runs record the task id and wait until the test opens the gate.
struct Gate {
    // Guards the flag and both lists, which the workers and the test share.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<int> started;
    std::vector<const CThread*> ranOn;
};

class GatedWorker : public CThread {
public:
    GatedWorker(platform::NamedMutex* lock, platform::AutoResetEvent* finished, Gate* gate)
        : CThread(lock, finished), gate_(gate) {}
    // The thread has to end while this class's part of the object still exists, because run() uses
    // gate_ and is reached through a virtual call. Leaving this to the base destructor would be
    // too late.
    ~GatedWorker() override { shutdown(); }

protected:
    int run() override {
        std::unique_lock<std::mutex> guard(gate_->lock);
        gate_->started.push_back(currentTask()->id);
        gate_->ranOn.push_back(this);
        gate_->changed.notify_all();
        // Waiting releases the lock, so other workers can record their own start while this one is
        // held at the gate. An open gate lets the run pass at once.
        gate_->changed.wait(guard, [this] { return gate_->open; });
        currentTask()->status = TASK_DONE;
        return 1;
    }

private:
    Gate* gate_;
};

class GatedPool : public CThreadManager {
public:
    explicit GatedPool(Gate* gate) : gate_(gate) {}
    // Workers are cleared while the pool is still a GatedPool. They use the pool's lock and finish
    // signal and the test's gate, so the gate must be declared before the pool.
    ~GatedPool() override { clearThreads(); }
    int createThreads(int n) override {
        for (int i = 0; i < n; ++i) {
            auto worker = std::make_unique<GatedWorker>(&lock_, &workerFinished_, gate_);
            // Only a worker whose init() reports success joins the pool; otherwise the unique_ptr
            // destroys it at the end of the pass. The returned count can therefore be lower than
            // n.
            if (worker->init() == 1) {
                adoptStartedThread(std::move(worker));
            }
        }
        return static_cast<int>(startedCount());
    }

private:
    Gate* gate_;
};

TEST(ThreadManagerTest, PoolLockIsSharedWithinTheProcessOnly) {
    CThreadManager pool;
    CThreadManager other;
    EXPECT_EQ(pool.lock().name(), "mutex_for_downloadthread");
    // Every write takes it: a lock file per write would serialise every downloader of the user.
    EXPECT_FALSE(pool.lock().isCrossProcess());
    pool.lock().lock();
    EXPECT_FALSE(other.lock().try_lock());  // one lock for every pool of the process
    pool.lock().unlock();
    EXPECT_TRUE(other.lock().try_lock());
    other.lock().unlock();
}

TEST(ThreadManagerTest, CreateZeroStartsNothing) {
    CThreadManager pool;
    EXPECT_EQ(pool.createThreads(0), 0);
    EXPECT_FALSE(pool.hasFreeThreads());
    EXPECT_EQ(pool.getOneFreeThreads(), nullptr);
}

// Runs the scheduler's loop until every task is done; it blocks on the finish signal.
void RunToCompletion(CTaskManager& tasks, CThreadManager& pool) {
    // Both conditions are needed: a task may be done while its worker still counts as busy, and
    // the pool should end with no worker in use.
    while (tasks.hasUnfinishedTasks() || pool.hasBusyThreads()) {
        // Finished workers are collected first, so that they count as free when tasks are handed
        // out below.
        pool.recycleIdleThreads();
        tasks.requeueFailedTasks();
        // A free worker is checked for before getNextTask, since that call already marks the task
        // as running, and a task without a worker would stay that way.
        while (tasks.hasPendingTasks() && pool.hasFreeThreads()) {
            pool.giveTaskToAThreadTodo(tasks.getNextTask());
        }
        // With no busy worker nobody would raise the signal, and the wait would only run into its
        // timeout.
        if (pool.hasBusyThreads()) {
            pool.workerFinished().WaitFor(1000);
        }
    }
}

TEST(ThreadManagerTest, TheMostRecentlyFreedWorkerIsReusedFirst) {
    Gate gate;
    // The gate is open from the start, so each run returns at once. Three workers are created
    // although one task runs at a time, so using the same worker twice is a real choice by the
    // pool.
    gate.open = true;
    GatedPool pool(&gate);
    ASSERT_EQ(pool.createThreads(3), 3);
    CTaskManager tasks;
    tasks.addTask(MakeTask(1));
    RunToCompletion(tasks, pool);
    tasks.addTask(MakeTask(2));
    RunToCompletion(tasks, pool);
    ASSERT_EQ(gate.ranOn.size(), 2u);
    EXPECT_EQ(gate.ranOn[0], gate.ranOn[1]);
}

TEST(ThreadManagerTest, GivingATaskWithoutAFreeWorkerFailsAndLeavesTheTaskHandedOut) {
    CTaskManager tasks;
    tasks.addTask(MakeTask(1));
    CThreadManager pool;
    CTask* task = tasks.getNextTask();
    // The pool has no workers, so the call returns 0 and leaves the task untouched. The task stays
    // marked as running, and requeueFailedTasks, which moves only new and failed tasks, would not
    // bring it back.
    EXPECT_EQ(pool.giveTaskToAThreadTodo(task), 0);
    EXPECT_EQ(task->status, TASK_RUNNING);
    EXPECT_EQ(Ids(tasks.handedOutTasks()), (std::vector<int>{1}));
}

TEST(ThreadManagerTest, FourWorkersTakeTheFourLowestOfTenTasksFirstAndFinishAll) {
    Gate gate;
    CTaskManager tasks;
    for (int id = 1; id <= 10; ++id) {
        tasks.addTask(MakeTask(id));
    }
    GatedPool pool(&gate);
    ASSERT_EQ(pool.createThreads(4), 4);

    while (tasks.hasPendingTasks() && pool.hasFreeThreads()) {
        pool.giveTaskToAThreadTodo(tasks.getNextTask());
    }
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        // All four workers must be inside run() before the list is read; the closed gate keeps
        // them there, so no fifth task can start.
        gate.changed.wait(guard, [&] { return gate.started.size() == 4; });
        std::vector<int> first = gate.started;
        // Threads may reach the gate in any order, so only the set of ids is fixed.
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<int>{1, 2, 3, 4}));
        // Set under the lock, so a worker cannot test the flag and then miss the notification
        // before it starts to wait.
        gate.open = true;
    }
    gate.changed.notify_all();

    RunToCompletion(tasks, pool);
    EXPECT_TRUE(tasks.allTasksDone());
    // Ten starts for ten tasks: together with the check above, none was left out or run twice.
    EXPECT_EQ(gate.started.size(), 10u);
    pool.stopThreads();
}

TEST(ThreadManagerTest, StopThreadsLeavesABusyWorkerRunningAndOnlyWaitsForItBriefly) {
    Gate gate;
    GatedPool pool(&gate);
    // The busy worker cannot finish while the gate is closed, so a short limit keeps the test from
    // sitting through a long wait.
    pool.setStopWaitMilliseconds(50);
    ASSERT_EQ(pool.createThreads(2), 2);
    auto task = MakeTask(1);
    pool.giveTaskToAThreadTodo(task.get());
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        // Makes sure the worker is really inside its run before the stop, so that one worker is
        // busy and the other free.
        gate.changed.wait(guard, [&] { return gate.started.size() == 1; });
    }

    EXPECT_EQ(pool.stopThreads(), 1);  // the free worker ends, the busy one is not told to
    EXPECT_NE(task->status, TASK_DONE);
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
    // The task is declared after the pool and so is destroyed before it. Joining here ensures that
    // no worker still uses it by then.
    pool.clearThreads();  // joins the busy worker once its run returns
    EXPECT_EQ(task->status, TASK_DONE);
}

TEST(ThreadManagerTest, NoWakeUpIsLostAcrossManyHandOvers) {
    CThreadManager pool;
    ASSERT_EQ(pool.createThreads(2), 2);
    // The pool gets raw pointers; owning each task through a unique_ptr keeps its address fixed
    // while the vector grows.
    std::vector<std::unique_ptr<CTask>> tasks;
    for (int i = 0; i < 500; ++i) {
        tasks.push_back(MakeTask(i + 1));
        while (!pool.hasFreeThreads()) {
            // The result is not checked because the loop tests for a free worker again anyway. A
            // lost signal would show as a wait of the full 5 s.
            pool.workerFinished().WaitFor(5000);
            pool.recycleIdleThreads();
        }
        ASSERT_EQ(pool.giveTaskToAThreadTodo(tasks.back().get()), 1);
    }
    while (pool.hasBusyThreads()) {
        // The signal for the last worker may already have been used up by an earlier wait, so a
        // timeout is a failure only if a worker is still busy.
        ASSERT_TRUE(pool.workerFinished().WaitFor(5000) || !pool.hasBusyThreads());
        pool.recycleIdleThreads();
    }
}

}  // namespace
