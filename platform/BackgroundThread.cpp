/*
 * Runs jobs on detached threads and tracks them in two ways: a shared future per handle, and one
 * counter for the whole process. A successful Start makes the handle follow the new job; a failed
 * one leaves it on the previous job.
 */
#include "platform/BackgroundThread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace platform {

namespace {

std::atomic<int> runningJobs{0};

}  // namespace

bool BackgroundThread::Start(std::function<void()> job) {
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    // Counted before the thread exists, so a fast job cannot lower the counter first.
    ++runningJobs;
    try {
        std::thread([job = std::move(job), finished = std::move(finished)]() mutable {
            job();
            // Lowered before the future becomes ready, so whoever sees this job end no longer
            // finds it counted in AnyRunning.
            --runningJobs;
            finished.set_value();
        }).detach();
    } catch (const std::system_error&) {
        --runningJobs;
        return false;
    }
    done_ = std::move(done);
    return true;
}

bool BackgroundThread::AnyRunning() {
    return runningJobs.load() > 0;
}

bool BackgroundThread::Running() const {
    return done_.valid() && done_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool BackgroundThread::WaitFor(std::chrono::milliseconds limit) const {
    return !done_.valid() || done_.wait_for(limit) == std::future_status::ready;
}

}  // namespace platform
