// A toolkit window: a handle, a place on the display, an owner, and a window procedure
// (HandleMessage) that receives every message on the UI thread. Closing a window destroys it:
// its owned windows first, then WM_DESTROY, WM_NCDESTROY, and last OnFinalMessage, after which
// the handle is invalid (a window object may delete itself there).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return hwnd_; }
    operator HWND() const { return hwnd_; }

    // Creates the window (WM_CREATE runs inside), on the UI thread: a call from another thread
    // waits for it. nullptr when it is already created or its WM_CREATE handling refused
    // (returned -1); the object then stays the caller's.
    HWND Create(HWND parent, const std::wstring& title, std::uint32_t style, std::uint32_t exStyle,
                int x = 0, int y = 0, int cx = 0, int cy = 0);
    HWND Create(HWND parent, const std::wstring& title, std::uint32_t style, std::uint32_t exStyle,
                const RECT& rc);

    // Shown with `takeFocus`, the window becomes the one that gets the keyboard.
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Shows the window and runs a nested loop until it is closed; the owner is disabled
    // meanwhile. Returns the code given to Close (0 when the loop ended by WM_QUIT). From
    // another thread the loop runs on the UI thread while the caller waits.
    UINT ShowModal();
    // Asks the window to close (posts WM_CLOSE carrying `result`).
    void Close(UINT result = 1);
    // Centres on the owner when it is visible, else on the display's work area; either way the
    // window stays within the work area.
    void CenterWindow();
    // Moves the window as little as needed to lie within the display's work area (its top left
    // corner inside when it is larger).
    void KeepInWorkArea();
    void SetIcon(UINT resourceId);
    UINT GetIcon() const { return icon_; }
    // Gives the window this client size; -1 keeps a dimension.
    void ResizeClient(int cx = -1, int cy = -1);
    void MoveWindow(int x, int y, int cx, int cy);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual std::wstring GetWindowClassName() const = 0;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hwnd);

    RECT GetWindowRect() const { return rect_; }
    SIZE GetClientSize() const { return SIZE{rect_.width(), rect_.height()}; }
    bool IsVisible() const { return visible_; }
    bool IsEnabled() const { return enabled_; }
    bool IsMinimized() const { return minimized_; }
    bool HasFocus() const;
    HWND GetOwner() const { return owner_; }
    const std::wstring& GetTitle() const { return title_; }
    std::uint32_t GetStyle() const { return style_; }

    // Handle registry: valid only while the window exists. Safe from any thread.
    static bool IsWindow(HWND hwnd);
    // The window object of a handle (UI thread), or nullptr.
    static CWindowWnd* FromHandle(HWND hwnd);
    // Calls the window procedure of `hwnd` on this thread; 0 when the handle is invalid.
    // Input messages to a disabled window are dropped.
    static LRESULT DeliverMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Destroys the window and the windows it owns (UI thread).
    static bool Destroy(HWND hwnd);
    static bool Enable(HWND hwnd, bool enable);
    // Called with the handle of each modal window as its loop starts (tests answer boxes).
    static void SetModalObserver(std::function<void(HWND)> observer);
    // Every live window in creation order.
    static std::vector<HWND> AllWindows();
    // The first live window whose class name equals `className`.
    static HWND Find(const std::wstring& className);

protected:
    // What happens to a message nobody handled: WM_CLOSE destroys, WM_SYSCOMMAND minimises,
    // restores or closes.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void notifyBackend();

private:
    struct ModalState {
        bool done = false;
        UINT result = 0;
    };

    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    std::wstring title_;
    std::uint32_t style_ = 0;
    std::uint32_t exStyle_ = 0;
    RECT rect_;
    bool visible_ = false;
    bool enabled_ = true;
    bool minimized_ = false;
    bool destroying_ = false;
    UINT icon_ = 0;
    UINT closeCode_ = 0;
    ModalState* modal_ = nullptr;
    bool disabledOwner_ = false;
};

// The Win32-style functions over handles that program code calls from any thread.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
void PostQuitMessage(int exitCode);
bool IsWindow(HWND hwnd);
// SetTimer/KillTimer on a window: WM_TIMER with `id` every `periodMs` on the UI thread.
bool SetTimer(HWND hwnd, UINT id, UINT periodMs);
bool KillTimer(HWND hwnd, UINT id);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool DestroyWindow(HWND hwnd);
// The first live window of the class; nullptr when there is none.
HWND FindWindow(const std::wstring& className);
// Brings the window to the front: shows and restores it.
void SwitchToThisWindow(HWND hwnd);

}  // namespace ui
