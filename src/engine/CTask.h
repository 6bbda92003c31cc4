// A unit of work of the worker pool: a status the scheduler and a worker both read and write,
// and a 1-based id (its place in the plan).
#pragma once

#include <atomic>
#include <cstdint>

enum TaskStatus : int32_t {
    TASK_NEW = 0,      // never tried
    TASK_DONE = 1,     // complete
    TASK_FAILED = 2,   // last attempt failed
    TASK_RUNNING = 3,  // handed to a worker
};

class CTask {
public:
    CTask() = default;
    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    std::atomic<int32_t> status{TASK_NEW};
    std::atomic<int32_t> id{0};
};
