/*
 * Moves raw task pointers between a pending queue and a handed-out list, while a third list keeps
 * the ownership. A task enters through addTask, leaves the queue through handOutPending, and
 * returns through requeueFailedTasks when its run did not complete it.
 */
#include "src/engine/CTaskManager.h"

#include <algorithm>

CTaskManager::~CTaskManager() = default;

CTask* CTaskManager::getNextTask() {
    return pending_.empty() ? nullptr : handOutPending(0);
}

// `index` must be below the pending count; it is not checked here.
CTask* CTaskManager::handOutPending(size_t index) {
    CTask* task = pending_[index];
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    task->status = TASK_RUNNING;
    addHandedOutTask(task);
    return task;
}

int CTaskManager::addPendingTask(CTask* task) {
    if (task == nullptr) {
        return 0;
    }
    pending_.push_back(task);
    return 1;
}

int CTaskManager::addHandedOutTask(CTask* task) {
    if (task == nullptr) {
        return 0;
    }
    handedOut_.push_back(task);
    return 1;
}

int CTaskManager::addTask(std::unique_ptr<CTask> task) {
    if (!task) {
        return 0;
    }
    CTask* raw = task.get();
    // Ownership is stored first, so the raw pointer queued below already has its owner.
    allTasks_.push_back(std::move(task));
    return raw->status == TASK_DONE ? addHandedOutTask(raw) : addPendingTask(raw);
}

// Every task pointer handed out earlier dangles after this, so no worker may still be using one.
void CTaskManager::clear() {
    pending_.clear();
    handedOut_.clear();
    allTasks_.clear();
    TasksCount = 0;
}

bool CTaskManager::hasUnfinishedTasks() const {
    if (!pending_.empty()) {
        return true;
    }
    return std::any_of(handedOut_.begin(), handedOut_.end(),
                       [](const CTask* task) { return task->status != TASK_DONE; });
}

void CTaskManager::requeueFailedTasks() {
    for (auto it = handedOut_.begin(); it != handedOut_.end();) {
        const int32_t status = (*it)->status;
        if (status != TASK_DONE && status != TASK_RUNNING) {
            // The task joins the back of the queue and keeps its status until it is handed out
            // again.
            addPendingTask(*it);
            it = handedOut_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t CTaskManager::unfinishedCount() const {
    return static_cast<size_t>(
        std::count_if(allTasks_.begin(), allTasks_.end(),
                      [](const auto& task) { return task->status != TASK_DONE; }));
}

bool CTaskManager::allTasksDone() const {
    return std::all_of(allTasks_.begin(), allTasks_.end(),
                       [](const auto& task) { return task->status == TASK_DONE; });
}
