// The UI thread's message queue and timers. Any thread may post messages, send messages (and
// block until the UI thread handled them), run a task on the UI thread, or set and kill timers;
// everything is delivered on the UI thread. The loop sleeps on the queue and the next timer
// deadline, never polls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

class CPaintManagerUI;

// The event loop of a windowing system (the GLib main loop under GTK). When one is installed the
// UI loop sleeps in it instead of on its own queue, so that the system's events (input, drawing)
// and our messages, tasks and timers are all delivered on the UI thread.
class INativeEventLoop {
public:
    virtual ~INativeEventLoop() = default;
    // Dispatches native events that are ready, without waiting; true when any was.
    virtual bool DispatchReady() = 0;
    // Sleeps until a native event was dispatched, Wake() was called or `timeoutMs` passed
    // (nullopt: no time limit). A Wake() that came before the call makes it return at once.
    virtual void Wait(std::optional<std::uint64_t> timeoutMs) = 0;
    // Any thread: ends the current or the next Wait.
    virtual void Wake() = 0;
};

class MessageLoop {
public:
    // The process's loop. The thread that first uses the toolkit becomes the UI thread.
    static MessageLoop& Instance();

    bool IsUiThread() const;
    // Makes the calling thread the UI thread (the toolkit does this on first use).
    void BindToCurrentThread();
    // Binds the calling thread when no thread is the UI thread yet; true when the caller is the
    // UI thread afterwards.
    bool BindIfUnbound();

    // Queues a message for a window; false when the window does not exist.
    bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Delivers a message and returns the window's result: directly on the UI thread, otherwise
    // through the queue while the caller blocks. 0 when the window is gone.
    LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs `task` on the UI thread later.
    void PostTask(std::function<void()> task);
    // Runs `task` on the UI thread and waits for it (inline when called on the UI thread).
    void RunOnUiThread(const std::function<void()>& task);
    // Ends the outermost loop with `exitCode` (nested loops pass it outwards).
    void PostQuit(int exitCode);

    // Runs until WM_QUIT; returns its exit code. -1 at once on a thread other than the UI thread.
    int Run();
    // Runs until `done()` is true or WM_QUIT arrives (which is left for the outer loop).
    // Returns false when it ended by WM_QUIT or was called off the UI thread.
    bool RunUntil(const std::function<bool()>& done);
    // Delivers everything queued and every timer due now, without waiting (UI thread only).
    void PumpPending();

    // Window timers deliver WM_TIMER(id) to the window; control timers deliver UIEVENT_TIMER to
    // the control. Period 0 is raised to the minimum period. Setting an existing id restarts it.
    // Calls from other threads are carried over to the UI thread.
    void SetWindowTimer(HWND hwnd, UINT id, UINT periodMs);
    void KillWindowTimer(HWND hwnd, UINT id);
    void SetControlTimer(CPaintManagerUI* manager, CControlUI* control, UINT id, UINT periodMs);
    void KillControlTimer(CControlUI* control, UINT id);
    // UI thread only: drop every timer of a window, a control or a paint manager.
    void KillTimersOf(HWND hwnd);
    void KillTimersOf(CControlUI* control);
    void KillTimersOf(CPaintManagerUI* manager);
    bool HasWindowTimer(HWND hwnd, UINT id) const;
    bool HasControlTimer(const CControlUI* control, UINT id) const;
    // The earliest deadline of any timer, on the tick clock.
    std::optional<std::uint64_t> NextTimerDeadline() const;

    // Wakes a waiting loop (the test clock calls it when it moves).
    void WakeUp();
    // With a test clock time moves only when the test says so: the loop then waits for a wake-up
    // instead of for a timer deadline in real time.
    void SetManualTime(bool manual);
    // The tick count widened to 64 bits (timer deadlines never wrap).
    std::uint64_t NowMs();
    // The tick clock was replaced: time continues from here without a jump.
    void ResyncClock();
    // Drops everything queued and every timer; blocked senders get 0. Used at shutdown.
    void Reset();
    // Installs the windowing system's loop (nullptr: sleep on our own queue again) for
    // InstallBackend (Backend.h), which keeps the object alive.
    void SetNativeEventLoop(INativeEventLoop* native);

    static constexpr UINT kMinimumTimerPeriodMs = 10;

private:
    struct Item {
        enum Kind { Message, Task } kind = Message;
        HWND hwnd = nullptr;
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        std::function<void()> task;
        std::shared_ptr<std::promise<LRESULT>> reply;  // set for messages sent from other threads
    };
    struct Timer {
        HWND hwnd = nullptr;
        CPaintManagerUI* manager = nullptr;
        CControlUI* control = nullptr;
        UINT id = 0;
        std::uint64_t periodMs = 0;
        std::uint64_t dueMs = 0;
        std::uint64_t serial = 0;  // order of equal deadlines
    };
    enum class Step { Dispatched, Idle, Quit };

    MessageLoop() = default;
    Step step(bool wait);
    // Appends one item under the lock and wakes the loop.
    void enqueue(Item item);
    void dispatch(Item& item);
    bool fireDueTimer();
    void setTimer(Timer timer);

    // Wakes whatever the loop sleeps in.
    void notifyWaiters();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<INativeEventLoop*> native_{nullptr};
    std::deque<Item> queue_;
    std::optional<int> quitCode_;
    std::thread::id uiThread_;
    bool bound_ = false;
    std::uint64_t wakeSerial_ = 0;
    bool manualTime_ = false;
    std::mutex clockLock_;
    bool clockStarted_ = false;
    std::uint32_t lastTick_ = 0;
    std::uint64_t elapsed_ = 1;  // moves on every WakeUp, so a wake between checks is not lost

    // Touched on the UI thread only.
    std::vector<Timer> timers_;
    std::uint64_t timerSerial_ = 0;
};

}  // namespace ui
