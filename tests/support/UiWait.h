// Waiting in tests of real windows: the UI loop runs until a condition holds, seen either by the
// UI thread itself or by an observer with its own X connection. Nothing polls: a watchdog thread
// sleeps until the time limit, the observer sleeps on the X server's events. Header only: the
// tests that use it link X11 (tests/support/XClient.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/MessageLoop.h"
#include "tests/support/XClient.h"

namespace bltest {

// Runs the UI loop until `done` holds; false when it did not within `timeout`.
inline bool RunUiUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::atomic<bool> expired{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!finishedChanged.wait_for(guard, timeout, [&] { return finished; })) {
            expired = true;
            ui::MessageLoop::Instance().WakeUp();
        }
    });
    ui::MessageLoop::Instance().RunUntil([&] { return done() || expired.load(); });
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    finishedChanged.notify_all();
    watchdog.join();
    return done();
}

// Runs the UI loop until an observer connected to `display` sees `seen` hold; it wakes on the
// server's structure events and on the damage (drawing) of `watched`. False after 20 s.
inline bool RunUiUntilSeen(const std::string& display, const std::function<bool(XClient&)>& seen,
                           Window watched = 0) {
    std::atomic<int> outcome{-1};
    std::thread observer([&] {
        XClient x(display);
        if (x.connected() && watched != 0) {
            x.Watch(watched);
        }
        outcome = x.connected() && x.Wait([&] { return seen(x); }) ? 1 : 0;
        ui::MessageLoop::Instance().WakeUp();
    });
    ui::MessageLoop::Instance().RunUntil([&] { return outcome.load() >= 0; });
    observer.join();
    return outcome.load() == 1;
}

}  // namespace bltest
