// The queues of tasks. The manager owns every task it holds (all tasks, in plan order); a task
// is also either pending (waiting for a worker, taken from the front) or handed out (given to a
// worker, or already done when added). Only the scheduler thread touches the lists; task
// statuses are atomics that workers change.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "src/engine/CTask.h"

class CTaskManager {
public:
    CTaskManager() = default;
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // The first pending task, now TASK_RUNNING and handed out; null when nothing is pending.
    virtual CTask* getNextTask();
    // Append to the pending / handed-out list; 0 for a null task, else 1.
    virtual int addPendingTask(CTask* task);
    virtual int addHandedOutTask(CTask* task);

    // Takes ownership; a done task is handed out at once, any other becomes pending. 0 for null.
    int addTask(std::unique_ptr<CTask> task);
    // Deletes every task, empties the lists and sets the count to 0.
    void clear();

    bool hasPendingTasks() const { return !pending_.empty(); }
    // Something pending, or a handed-out task that is not done.
    bool hasUnfinishedTasks() const;
    // Moves every handed-out task that is neither done nor running back to the pending list.
    void requeueFailedTasks();
    // How many tasks are not done.
    size_t unfinishedCount() const;
    // Every task is done (true for an empty plan).
    bool allTasksDone() const;

    int tasksCount() const { return TasksCount; }
    void setTasksCount(int count) { TasksCount = count; }

    const std::vector<std::unique_ptr<CTask>>& allTasks() const { return allTasks_; }
    const std::deque<CTask*>& pendingTasks() const { return pending_; }
    const std::deque<CTask*>& handedOutTasks() const { return handedOut_; }

protected:
    // Takes the pending task at `index` and hands it out (TASK_RUNNING).
    CTask* handOutPending(size_t index);

    int TasksCount = 0;

private:
    std::vector<std::unique_ptr<CTask>> allTasks_;
    std::deque<CTask*> handedOut_;
    std::deque<CTask*> pending_;
};
