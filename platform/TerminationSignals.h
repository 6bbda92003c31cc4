// Turns the requests to end the program that arrive as signals (SIGTERM, SIGINT, SIGHUP) into a
// call on a thread of its own, so the program can close its window the ordinary way (or decide
// to finish what must not be cut first). A second request ends the process at once, with status
// 128 + the signal's number, as a shell reports a program a signal ended; a third ends it from
// the signal handler itself, should the watcher be stuck. Programs started from here keep the
// default reactions: handlers do not survive exec, and no signal is blocked.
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
    // request. On a second request `onLastWords` (when given) runs on the watcher with the
    // signal's number, to say what is left behind, and then the process ends. One watcher per
    // process; false when one is already active.
    bool Watch(std::function<void()> onRequest, std::function<void(int)> onLastWords = {});

private:
    std::thread watcher_;
};

}  // namespace platform
