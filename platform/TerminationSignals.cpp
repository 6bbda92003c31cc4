/*
 * Carries signals from the handler to an ordinary thread through a pipe, because a handler may
 * only call async-signal-safe functions. Watch creates the pipe, starts the watcher and then
 * installs the handlers; the destructor undoes this in reverse order. The state is global because
 * a handler receives no object to work on.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// No signal has the number 0, so this byte cannot be taken for a request.
constexpr char kStop = 0;

// The handler may only touch these: a pipe to the watcher and a counter.
int gPipe[2] = {-1, -1};
std::atomic<int> gRequests{0};
std::atomic<bool> gActive{false};

void OnSignal(int number) {
    // fetch_add returns the count before this request, so the third one sees 2 and exits, with 143
    // for SIGTERM (128 + 15).
    if (gRequests.fetch_add(1) >= 2) {
        _exit(128 + number);
    }
    const char byte = static_cast<char>(number);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    (void)!write(gPipe[1], &byte, 1);
    errno = saved;
}

// The watcher: the first request's call, then the last words of a second one and the end.
void WatchRequests(std::function<void()> onRequest, std::function<void(int)> onLastWords) {
    bool first = true;
    for (;;) {
        char byte = 0;
        const ssize_t n = read(gPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || byte == kStop) {
            return;
        }
        if (first) {
            first = false;
            // A second request waits in the pipe until this call returns.
            onRequest();
            continue;
        }
        if (onLastWords) {
            onLastWords(byte);
        }
        _exit(128 + byte);
    }
}

}  // namespace

TerminationSignals::TerminationSignals() = default;

TerminationSignals::~TerminationSignals() {
    if (!watcher_.joinable()) {
        return;
    }
    // The handlers go first, or a later signal would write to a closed pipe.
    for (const int number : kSignals) {
        signal(number, SIG_DFL);
    }
    (void)!write(gPipe[1], &kStop, 1);
    watcher_.join();
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    gRequests = 0;
    gActive = false;
}

bool TerminationSignals::Watch(std::function<void()> onRequest,
                               std::function<void(int)> onLastWords) {
    if (gActive.exchange(true)) {
        return false;
    }
    if (pipe2(gPipe, O_CLOEXEC) != 0) {
        gActive = false;
        return false;
    }
    watcher_ = std::thread(WatchRequests, std::move(onRequest), std::move(onLastWords));
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        sigaction(number, &action, nullptr);
    }
    return true;
}

}  // namespace platform
