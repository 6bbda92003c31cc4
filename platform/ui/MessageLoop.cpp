/*
 * Runs the toolkit's UI thread: other threads append items to a locked queue, and step() takes
 * them out one at a time on the bound thread. A step tries the native event loop, then a pending
 * quit, the queue and a due timer, and sleeps when nothing is left. Run, RunUntil and PumpPending
 * loop around step and differ in when they stop and whether they sleep. lock_ is released before
 * handlers run, because they may post again. timers_ has no lock, so setting or killing one from
 * another thread becomes a task.
 */
#include "platform/ui/MessageLoop.h"

#include <algorithm>
#include <chrono>

#include "platform/TickClock.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CWindowWnd.h"

namespace ui {

MessageLoop& MessageLoop::Instance() {
    static MessageLoop* loop = new MessageLoop();  // lives as long as the process
    return *loop;
}

// False on every thread until one is bound, so before that Send queues and setTimer posts a task
// instead of acting directly.
bool MessageLoop::IsUiThread() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bound_ && uiThread_ == std::this_thread::get_id();
}

bool MessageLoop::BindIfUnbound() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!bound_) {
        uiThread_ = std::this_thread::get_id();
        bound_ = true;
    }
    return uiThread_ == std::this_thread::get_id();
}

void MessageLoop::BindToCurrentThread() {
    std::lock_guard<std::mutex> guard(lock_);
    uiThread_ = std::this_thread::get_id();
    bound_ = true;
}

bool MessageLoop::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr && !CWindowWnd::IsWindow(hwnd)) {
        return false;
    }
    Item item;
    item.hwnd = hwnd;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    enqueue(std::move(item));
    return true;
}

LRESULT MessageLoop::Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Queuing from the UI thread would deadlock: get() below would block the very thread that has
    // to dispatch the item.
    if (IsUiThread()) {
        return CWindowWnd::DeliverMessage(hwnd, message, wParam, lParam);
    }
    if (!CWindowWnd::IsWindow(hwnd)) {
        return 0;
    }
    auto reply = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> result = reply->get_future();
    Item item;
    item.hwnd = hwnd;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    item.reply = reply;
    enqueue(std::move(item));
    return result.get();
}

void MessageLoop::PostTask(std::function<void()> task) {
    Item item;
    item.kind = Item::Task;
    item.task = std::move(task);
    enqueue(std::move(item));
}

void MessageLoop::enqueue(Item item) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(item));
    }
    notifyWaiters();
}

void MessageLoop::notifyWaiters() {
    wake_.notify_all();
    if (INativeEventLoop* native = native_.load()) {
        native->Wake();
    }
}

void MessageLoop::SetNativeEventLoop(INativeEventLoop* native) {
    native_.store(native);
    notifyWaiters();
}

void MessageLoop::RunOnUiThread(const std::function<void()>& task) {
    // Before any window exists the caller is the UI thread to be.
    if (BindIfUnbound()) {
        task();
        return;
    }
    // Waiting ends when dispatch() has run the task, or when Reset() drops it unrun; the value
    // itself, 0, means nothing.
    auto reply = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> done = reply->get_future();
    Item item;
    item.kind = Item::Task;
    item.task = task;
    item.reply = reply;
    enqueue(std::move(item));
    done.wait();
}

// The code stays set until Run() takes it or Reset() clears it, so nested RunUntil() calls see it
// as well. A second call before that overwrites the first code.
void MessageLoop::PostQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quitCode_ = exitCode;
    }
    notifyWaiters();
}

int MessageLoop::Run() {
    if (!BindIfUnbound()) {
        return -1;
    }
    while (step(true) != Step::Quit) {
    }
    std::lock_guard<std::mutex> guard(lock_);
    const int code = quitCode_.value_or(0);
    quitCode_.reset();
    return code;
}

bool MessageLoop::RunUntil(const std::function<bool()>& done) {
    if (!BindIfUnbound()) {
        return false;
    }
    while (!done()) {
        if (step(true) == Step::Quit) {
            return false;
        }
    }
    return true;
}

void MessageLoop::PumpPending() {
    if (!BindIfUnbound()) {
        return;
    }
    while (step(false) == Step::Dispatched) {
    }
}

// Performs one unit of work, or sleeps once when `wait` is set, and reports which. A quit comes
// before queued items, which then stay in the queue, and timers come after them, so a timer fires
// only when the queue was found empty.
MessageLoop::Step MessageLoop::step(bool wait) {
    std::unique_lock<std::mutex> guard(lock_);
    // A WakeUp() after this point ends the step, so that RunUntil() sees its condition change.
    const std::uint64_t serial = wakeSerial_;
    INativeEventLoop* const native = native_.load();
    if (native != nullptr) {
        // The system's events take turns with ours, so a busy queue cannot starve input.
        guard.unlock();
        const bool dispatched = native->DispatchReady();
        guard.lock();
        if (dispatched) {
            return Step::Dispatched;
        }
    }
    while (true) {
        if (quitCode_) {
            return Step::Quit;
        }
        if (!queue_.empty()) {
            Item item = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            dispatch(item);
            return Step::Dispatched;
        }
        guard.unlock();
        if (fireDueTimer()) {
            return Step::Dispatched;
        }
        const std::optional<std::uint64_t> next = NextTimerDeadline();
        guard.lock();
        // The lock was open while timers were checked. An item posted in that gap has already sent
        // its notification, so sleeping on wake_ now would miss it.
        if (!queue_.empty() || quitCode_) {
            continue;
        }
        // A wake-up returns to the caller, which may be waiting for a condition of its own.
        if (!wait || serial != wakeSerial_) {
            return Step::Idle;
        }
        std::optional<std::uint64_t> timeoutMs;
        if (next && !manualTime_) {
            const std::uint64_t now = NowMs();
            // With a deadline of 1500 and a now of 1480 the sleep is at most 20 ms; a deadline of
            // 1470 gives 0, where the unsigned subtraction would wrap.
            timeoutMs = *next > now ? *next - now : 0;
        }
        if (native != nullptr) {
            // Posts and wake-ups after the checks above wake the native loop, never lost.
            guard.unlock();
            native->Wait(timeoutMs);
            return Step::Idle;
        }
        if (timeoutMs) {
            // No sleep for 0: the timer is already due and the next step can fire it. An early or
            // spurious wake-up does no harm either, since Run() and RunUntil() loop and check
            // again.
            if (*timeoutMs > 0) {
                wake_.wait_for(guard, std::chrono::milliseconds(*timeoutMs));
            }
        } else {
            wake_.wait(guard);
        }
        return Step::Idle;
    }
}

void MessageLoop::dispatch(Item& item) {
    if (item.kind == Item::Task) {
        if (item.task) {
            item.task();
        }
        if (item.reply) {
            item.reply->set_value(0);
        }
        return;
    }
    const LRESULT result =
        CWindowWnd::DeliverMessage(item.hwnd, item.message, item.wParam, item.lParam);
    if (item.reply) {
        item.reply->set_value(result);
    }
}

// Fires at most one timer per call: the one with the earliest deadline, and among equal deadlines
// the one with the lowest serial.
bool MessageLoop::fireDueTimer() {
    if (timers_.empty()) {
        return false;
    }
    const std::uint64_t now = NowMs();
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->dueMs <= now && (due == timers_.end() || it->dueMs < due->dueMs ||
                                 (it->dueMs == due->dueMs && it->serial < due->serial))) {
            due = it;
        }
    }
    if (due == timers_.end()) {
        return false;
    }
    // Like the system's timers, a late timer fires once and then keeps its period from now.
    due->dueMs = now + due->periodMs;
    // A period of 100 due at 1000 but fired at 1350 is next due at 1450, with the missed periods
    // dropped. The new serial places it behind other timers of the same deadline, so they take
    // turns.
    due->serial = ++timerSerial_;
    const Timer fired = *due;  // the handler may kill or reset timers
    if (fired.control != nullptr) {
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = fired.control;
        event.dwTimestamp = now;
        event.wParam = fired.id;
        fired.control->Event(event);
    } else {
        CWindowWnd::DeliverMessage(fired.hwnd, WM_TIMER, fired.id, 0);
    }
    return true;
}

void MessageLoop::setTimer(Timer timer) {
    // timers_ has no lock, so the call is repeated as a task. The period then counts from when the
    // task runs, not from this call.
    if (!IsUiThread()) {
        PostTask([this, timer] { setTimer(timer); });
        return;
    }
    timer.periodMs = std::max<std::uint64_t>(timer.periodMs, kMinimumTimerPeriodMs);
    timer.dueMs = NowMs() + timer.periodMs;
    timer.serial = ++timerSerial_;
    for (Timer& existing : timers_) {
        if (existing.hwnd == timer.hwnd && existing.control == timer.control &&
            existing.id == timer.id) {
            existing = timer;
            return;
        }
    }
    timers_.push_back(timer);
}

void MessageLoop::SetWindowTimer(HWND hwnd, UINT id, UINT periodMs) {
    Timer timer;
    timer.hwnd = hwnd;
    timer.id = id;
    timer.periodMs = periodMs;
    setTimer(timer);
}

void MessageLoop::KillWindowTimer(HWND hwnd, UINT id) {
    if (!IsUiThread()) {
        PostTask([this, hwnd, id] { KillWindowTimer(hwnd, id); });
        return;
    }
    // Control timers keep a null hwnd, so the control test stops a null window handle from
    // matching them.
    std::erase_if(timers_, [&](const Timer& t) {
        return t.control == nullptr && t.hwnd == hwnd && t.id == id;
    });
}

void MessageLoop::SetControlTimer(CPaintManagerUI* manager, CControlUI* control, UINT id,
                                  UINT periodMs) {
    Timer timer;
    timer.manager = manager;
    timer.control = control;
    timer.id = id;
    timer.periodMs = periodMs;
    setTimer(timer);
}

void MessageLoop::KillControlTimer(CControlUI* control, UINT id) {
    if (!IsUiThread()) {
        PostTask([this, control, id] { KillControlTimer(control, id); });
        return;
    }
    std::erase_if(timers_, [&](const Timer& t) { return t.control == control && t.id == id; });
}

void MessageLoop::KillTimersOf(HWND hwnd) {
    std::erase_if(timers_, [&](const Timer& t) { return t.control == nullptr && t.hwnd == hwnd; });
}

void MessageLoop::KillTimersOf(CControlUI* control) {
    std::erase_if(timers_, [&](const Timer& t) { return t.control == control; });
}

void MessageLoop::KillTimersOf(CPaintManagerUI* manager) {
    std::erase_if(timers_, [&](const Timer& t) { return t.manager == manager; });
}

bool MessageLoop::HasWindowTimer(HWND hwnd, UINT id) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.control == nullptr && t.hwnd == hwnd && t.id == id;
    });
}

bool MessageLoop::HasControlTimer(const CControlUI* control, UINT id) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.control == control && t.id == id; });
}

std::optional<std::uint64_t> MessageLoop::NextTimerDeadline() const {
    std::optional<std::uint64_t> next;
    for (const Timer& t : timers_) {
        if (!next || t.dueMs < *next) {
            next = t.dueMs;
        }
    }
    return next;
}

void MessageLoop::WakeUp() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // step() compares this count with the one it read at its start, so a wake-up that arrives
        // while it has the lock open still ends the step instead of being slept through.
        ++wakeSerial_;
    }
    notifyWaiters();
}

void MessageLoop::SetManualTime(bool manual) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        manualTime_ = manual;
    }
    WakeUp();
}

std::uint64_t MessageLoop::NowMs() {
    // A lock of its own, because step() calls this while holding lock_.
    std::lock_guard<std::mutex> guard(clockLock_);
    const std::uint32_t tick = platform::GetTickCount();
    if (clockStarted_) {
        // Just the ticks since the last reading are added: readings of 100 and then 350 move
        // elapsed_ from 1 to 251. A first reading sets the base and adds nothing.
        elapsed_ += platform::TicksBetween(lastTick_, tick);
    }
    clockStarted_ = true;
    lastTick_ = tick;
    return elapsed_;
}

// The next NowMs() takes its reading as the new base, so elapsed_ and the deadlines measured on it
// stay valid.
void MessageLoop::ResyncClock() {
    std::lock_guard<std::mutex> guard(clockLock_);
    clockStarted_ = false;
}

void MessageLoop::Reset() {
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied by swapping, so that blocked senders are answered and dropped tasks destroyed
        // with lock_ released.
        dropped.swap(queue_);
        quitCode_.reset();
    }
    for (Item& item : dropped) {
        if (item.reply) {
            item.reply->set_value(0);
        }
    }
    timers_.clear();
}

}  // namespace ui
