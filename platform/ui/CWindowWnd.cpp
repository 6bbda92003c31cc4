/*
 * Runs windows as objects in a process-wide registry that maps counted handles to CWindowWnd
 * pointers. Create registers a window and sends WM_CREATE; DeliverMessage drops messages for
 * unknown or dying windows and input for disabled ones, and passes the rest to HandleMessage.
 * Closing goes from Close through WM_CLOSE to Destroy, which unregisters the window and releases a
 * waiting ShowModal. The registry lock is held just for lookups and edits, as handlers may come
 * back into these functions. Create, ShowModal, EnableWindow and DestroyWindow move their work to
 * the UI thread.
 */
#include "platform/ui/CWindowWnd.h"

#include <algorithm>
#include <map>

#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowBackend.h"

namespace ui {
namespace {

// Guards gWindows, gOrder and gNextHandle. It is not recursive, so code holding it must not call
// IsWindow, FromHandle or AllWindows.
std::mutex gRegistryLock;
std::map<HWND, CWindowWnd*> gWindows;
std::vector<HWND> gOrder;
// Handles are counted up and not taken from addresses, so a stale handle does not come to mean a
// newer window.
std::uintptr_t gNextHandle = 0x100;
HWND gFocused = nullptr;                   // UI thread
std::function<void(HWND)> gModalObserver;  // UI thread

bool isInputMessage(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_CHAR) ||
           (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // An object deleted while its window lives: forget the handle without calling virtuals.
    if (hwnd_ != nullptr) {
        MessageLoop::Instance().KillTimersOf(hwnd_);
        WindowBackend().WindowDestroyed(*this);
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gWindows.erase(hwnd_);
        std::erase(gOrder, hwnd_);
        if (gFocused == hwnd_) {
            gFocused = nullptr;
        }
    }
}

HWND CWindowWnd::Create(HWND parent, const std::wstring& title, std::uint32_t style,
                        std::uint32_t exStyle, const RECT& rc) {
    return Create(parent, title, style, exStyle, rc.left, rc.top, rc.width(), rc.height());
}

HWND CWindowWnd::Create(HWND parent, const std::wstring& title, std::uint32_t style,
                        std::uint32_t exStyle, int x, int y, int cx, int cy) {
    if (hwnd_ != nullptr) {
        return nullptr;
    }
    MessageLoop& loop = MessageLoop::Instance();
    if (!loop.BindIfUnbound()) {
        // Windows live on the UI thread; a window made elsewhere is made there.
        HWND made = nullptr;
        loop.RunOnUiThread([&] { made = Create(parent, title, style, exStyle, x, y, cx, cy); });
        return made;
    }
    owner_ = IsWindow(parent) ? parent : nullptr;
    title_ = title;
    style_ = style;
    exStyle_ = exStyle;
    rect_ = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        hwnd_ = reinterpret_cast<HWND>(gNextHandle++);
        gWindows[hwnd_] = this;
        gOrder.push_back(hwnd_);
    }
    WindowBackend().WindowCreated(*this);
    // An answer of -1 refuses the window: the registration is undone and Create returns null,
    // without WM_DESTROY or OnFinalMessage.
    if (HandleMessage(WM_CREATE, 0, 0) == -1) {
        WindowBackend().WindowDestroyed(*this);
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gWindows.erase(hwnd_);
        std::erase(gOrder, hwnd_);
        hwnd_ = nullptr;
        return nullptr;
    }
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(true, true);
    }
    return hwnd_;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (hwnd_ == nullptr) {
        return;
    }
    const bool changed = visible_ != show;
    visible_ = show;
    if (show) {
        minimized_ = false;
        if (takeFocus) {
            gFocused = hwnd_;
        }
    } else if (gFocused == hwnd_) {
        gFocused = nullptr;
    }
    // WM_SHOWWINDOW goes out on a real change alone, while focus and the minimized state are
    // updated even for a window already shown. Its handler may destroy the window, hence the
    // second look at hwnd_ before FocusWindow.
    if (changed) {
        HandleMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
    }
    notifyBackend();
    if (show && takeFocus && hwnd_ != nullptr) {
        WindowBackend().FocusWindow(*this);
    }
}

bool CWindowWnd::HasFocus() const {
    return hwnd_ != nullptr && gFocused == hwnd_;
}

UINT CWindowWnd::ShowModal() {
    // The handle is copied because the object may be deleted while the loop below runs; after the
    // loop the code uses self and state, not its own members.
    const HWND self = hwnd_;
    if (self == nullptr) {
        return 0;
    }
    if (!MessageLoop::Instance().IsUiThread()) {
        // Shown from another thread: the box runs on the UI thread and this thread waits.
        UINT result = 0;
        MessageLoop::Instance().RunOnUiThread([&] { result = ShowModal(); });
        return result;
    }
    ModalState state;
    // Destroy writes the result and the done flag through this pointer into the local state, which
    // ends the loop.
    modal_ = &state;
    // An owner that is already disabled is left alone, so that closing this box does not enable a
    // window that something else still blocks.
    if (owner_ != nullptr && IsWindowEnabled(owner_)) {
        Enable(owner_, false);
        disabledOwner_ = true;
    }
    ShowWindow(true, true);
    if (gModalObserver) {
        const std::function<void(HWND)> observer = gModalObserver;  // it may replace itself
        observer(self);
    }
    MessageLoop::Instance().RunUntil([&state] { return state.done; });
    // Left by WM_QUIT with the window still open: it must not point at this frame any more.
    if (!state.done) {
        if (CWindowWnd* still = FromHandle(self)) {
            still->modal_ = nullptr;
            if (still->disabledOwner_) {
                Enable(still->owner_, true);
                still->disabledOwner_ = false;
            }
        }
        return 0;
    }
    return state.result;
}

// The request is queued, so the window still exists on return. The result travels as wParam of
// WM_CLOSE into closeCode_, and Destroy hands it to ShowModal.
void CWindowWnd::Close(UINT result) {
    if (hwnd_ != nullptr) {
        PostMessage(WM_CLOSE, result, 0);
    }
}

void CWindowWnd::CenterWindow() {
    if (hwnd_ == nullptr) {
        return;
    }
    RECT area = GetWorkArea();
    if (CWindowWnd* owner = FromHandle(owner_);
        owner != nullptr && owner->IsVisible() && !owner->IsMinimized()) {
        area = owner->GetWindowRect();
    }
    const int width = rect_.width();
    const int height = rect_.height();
    // Half the spare room goes on each side: an owner from 100 to 900 and a window 300 wide give
    // 100 + (800 - 300) / 2 = 350.
    const int x = area.left + (area.width() - width) / 2;
    const int y = area.top + (area.height() - height) / 2;
    MoveWindow(x, y, width, height);
    KeepInWorkArea();
}

void CWindowWnd::KeepInWorkArea() {
    if (hwnd_ == nullptr) {
        return;
    }
    const RECT work = GetWorkArea();
    const int width = rect_.width();
    const int height = rect_.height();
    // The outer max wins, so a window larger than the work area keeps its top left corner inside.
    // In an area from 0 to 1000, a window 300 wide at 900 moves to 700, and one 1200 wide goes to
    // 0.
    const int x = std::max(work.left, std::min(rect_.left, work.right - width));
    const int y = std::max(work.top, std::min(rect_.top, work.bottom - height));
    if (x != rect_.left || y != rect_.top) {
        MoveWindow(x, y, width, height);
    }
}

void CWindowWnd::SetIcon(UINT resourceId) {
    icon_ = resourceId;
    notifyBackend();
}

// A negative width or height keeps the present one.
void CWindowWnd::ResizeClient(int cx, int cy) {
    MoveWindow(rect_.left, rect_.top, cx < 0 ? rect_.width() : cx, cy < 0 ? rect_.height() : cy);
}

void CWindowWnd::MoveWindow(int x, int y, int cx, int cy) {
    if (hwnd_ == nullptr) {
        return;
    }
    const RECT next{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    const bool resized = next.width() != rect_.width() || next.height() != rect_.height();
    const bool moved = next.left != rect_.left || next.top != rect_.top;
    // Stored before the messages, so that their handlers already see the new rectangle; WM_MOVE
    // comes before WM_SIZE when both apply.
    rect_ = next;
    if (moved) {
        HandleMessage(WM_MOVE, 0, MakePointParam(x, y));
    }
    if (resized) {
        HandleMessage(WM_SIZE, 0, MakePointParam(rect_.width(), rect_.height()));
    }
    notifyBackend();
}

LRESULT CWindowWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return MessageLoop::Instance().Send(hwnd_, message, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ != nullptr && MessageLoop::Instance().Post(hwnd_, message, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE:
            closeCode_ = static_cast<UINT>(wParam);
            // Destroy can end in OnFinalMessage deleting this object, so nothing after it may
            // touch a member.
            Destroy(hwnd_);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == SC_MINIMIZE) {
                minimized_ = true;
                if (gFocused == hwnd_) {
                    gFocused = nullptr;
                }
                notifyBackend();
            } else if (wParam == SC_RESTORE) {
                minimized_ = false;
                notifyBackend();
            } else if (wParam == SC_CLOSE) {
                // Sent as a message of its own, so that WM_CLOSE takes the same way as one from
                // Close, here with close code 0.
                return SendMessage(WM_CLOSE, 0, 0);
            }
            return 0;
        default:
            return 0;
    }
}

void CWindowWnd::notifyBackend() {
    if (hwnd_ != nullptr) {
        WindowBackend().WindowChanged(*this);
    }
}

bool CWindowWnd::IsWindow(HWND hwnd) {
    if (hwnd == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gRegistryLock);
    return gWindows.count(hwnd) != 0;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(gRegistryLock);
    const auto found = gWindows.find(hwnd);
    return found == gWindows.end() ? nullptr : found->second;
}

LRESULT CWindowWnd::DeliverMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) {
        if (message == WM_QUIT) {
            MessageLoop::Instance().PostQuit(static_cast<int>(wParam));
        }
        return 0;
    }
    CWindowWnd* window = FromHandle(hwnd);
    // Destroy calls HandleMessage directly for WM_DESTROY and WM_NCDESTROY, so this test stops
    // other late messages and not those two.
    if (window == nullptr || window->destroying_) {
        return 0;
    }
    if (isInputMessage(message) && !window->enabled_) {
        return 0;
    }
    return window->HandleMessage(message, wParam, lParam);
}

bool CWindowWnd::Destroy(HWND hwnd) {
    CWindowWnd* window = FromHandle(hwnd);
    if (window == nullptr || window->destroying_) {
        return false;
    }
    // Set first, so that a handler closing the same window again gets false instead of a second
    // teardown.
    window->destroying_ = true;
    // A box that had the keyboard gives it back to the window it was shown over.
    const bool hadFocus = gFocused == hwnd;
    // Owned windows go first. AllWindows returns a copy, so the nested calls can erase entries
    // during the loop, and each handle is looked up anew because an earlier one may have taken it
    // along.
    for (HWND other : AllWindows()) {
        CWindowWnd* owned = FromHandle(other);
        if (owned != nullptr && owned->owner_ == hwnd) {
            Destroy(other);
        }
    }
    MessageLoop::Instance().KillTimersOf(hwnd);
    window->HandleMessage(WM_DESTROY, 0, 0);
    if (window->disabledOwner_) {
        Enable(window->owner_, true);
        window->disabledOwner_ = false;
    }
    if (window->modal_ != nullptr) {
        window->modal_->result = window->closeCode_;
        window->modal_->done = true;
        window->modal_ = nullptr;
    }
    WindowBackend().WindowDestroyed(*window);
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gWindows.erase(hwnd);
        std::erase(gOrder, hwnd);
        if (gFocused == hwnd) {
            gFocused = nullptr;
        }
    }
    window->visible_ = false;
    // Runs after gFocused was cleared above, so that the owner's ShowWindow can set it; a closing,
    // hidden or minimized owner does not get the focus.
    if (CWindowWnd* owner = FromHandle(window->owner_); hadFocus && owner != nullptr &&
                                                        !owner->destroying_ && owner->IsVisible() &&
                                                        !owner->IsMinimized()) {
        owner->ShowWindow(true, true);
    }
    window->HandleMessage(WM_NCDESTROY, 0, 0);
    // Cleared before OnFinalMessage, so that a deletion there finds no handle and the destructor
    // skips the clean-up already done.
    window->hwnd_ = nullptr;
    window->OnFinalMessage(hwnd);  // may delete the object
    return true;
}

bool CWindowWnd::Enable(HWND hwnd, bool enable) {
    CWindowWnd* window = FromHandle(hwnd);
    if (window == nullptr) {
        return false;
    }
    // The answer tells the state before the call: true when the window was disabled. An unknown
    // handle gives false as well.
    const bool wasDisabled = !window->enabled_;
    if (window->enabled_ != enable) {
        window->enabled_ = enable;
        window->HandleMessage(WM_ENABLE, enable ? 1 : 0, 0);
        window->notifyBackend();
    }
    return wasDisabled;
}

void CWindowWnd::SetModalObserver(std::function<void(HWND)> observer) {
    gModalObserver = std::move(observer);
}

// Gives a copy in order of creation, which can be walked while windows come and go.
std::vector<HWND> CWindowWnd::AllWindows() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    return gOrder;
}

// The oldest window of that class wins; one being destroyed is passed over, though it may still be
// registered.
HWND CWindowWnd::Find(const std::wstring& className) {
    for (HWND hwnd : AllWindows()) {
        CWindowWnd* window = FromHandle(hwnd);
        if (window != nullptr && !window->destroying_ &&
            window->GetWindowClassName() == className) {
            return hwnd;
        }
    }
    return nullptr;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MessageLoop::Instance().Post(hwnd, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MessageLoop::Instance().Send(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    MessageLoop::Instance().PostQuit(exitCode);
}

bool IsWindow(HWND hwnd) {
    return CWindowWnd::IsWindow(hwnd);
}

bool SetTimer(HWND hwnd, UINT id, UINT periodMs) {
    if (!IsWindow(hwnd)) {
        return false;
    }
    MessageLoop::Instance().SetWindowTimer(hwnd, id, periodMs);
    return true;
}

bool KillTimer(HWND hwnd, UINT id) {
    if (!IsWindow(hwnd)) {
        return false;
    }
    MessageLoop::Instance().KillWindowTimer(hwnd, id);
    return true;
}

bool EnableWindow(HWND hwnd, bool enable) {
    bool wasDisabled = false;
    MessageLoop::Instance().RunOnUiThread([&] { wasDisabled = CWindowWnd::Enable(hwnd, enable); });
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd);
    return window != nullptr && window->IsEnabled();
}

bool IsWindowVisible(HWND hwnd) {
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd);
    return window != nullptr && window->IsVisible();
}

bool DestroyWindow(HWND hwnd) {
    bool destroyed = false;
    MessageLoop::Instance().RunOnUiThread([&] { destroyed = CWindowWnd::Destroy(hwnd); });
    return destroyed;
}

HWND FindWindow(const std::wstring& className) {
    HWND found = nullptr;
    MessageLoop::Instance().RunOnUiThread([&] { found = CWindowWnd::Find(className); });
    return found;
}

void SwitchToThisWindow(HWND hwnd) {
    MessageLoop::Instance().RunOnUiThread([hwnd] {
        // Looked up when the work runs on the UI thread, so a window destroyed by then is ignored.
        if (CWindowWnd* window = CWindowWnd::FromHandle(hwnd)) {
            window->ShowWindow(true, true);
        }
    });
}

}  // namespace ui
