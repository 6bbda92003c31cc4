// Turns the requests to end the program that arrive as signals (SIGTERM, SIGINT, SIGHUP) into a
// call on a thread of its own, so the program can close its window the ordinary way. A second
// request while the first is still being handled ends the process at once. Programs started
// from here keep the default reactions: handlers do not survive exec, and no signal is blocked.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class TerminationSignals {
public:
    TerminationSignals();
    // Stops the watcher and restores the default reactions.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Installs the handlers and starts the watcher; `onRequest` runs on it for the first
    // request. One watcher per process; false when one is already active.
    bool Watch(std::function<void()> onRequest);

private:
    std::thread watcher_;
};

}  // namespace platform
