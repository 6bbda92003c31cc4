/*
 * Plays the user for windows that have no display: it sends mouse and keyboard messages to a
 * window and moves a fake clock by hand. Named controls are found through the window's paint
 * manager and turned into points, so a click on a control, a combo item or a link ends in ClickAt
 * and passes the normal message path. Most input methods pump the message loop after delivery, so
 * that posted work has run when they return. The constructor switches the loop to manual time and
 * the destructor switches it back, so a driver must live for as long as its clock is in use.
 */
#include "platform/ui/HeadlessDriver.h"

#include "platform/ui/CComboUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CTextUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/KeyboardState.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WindowRenderer.h"

namespace ui {
namespace {

// A disabled window, such as the owner of an open modal one, gets no input, as with a real user.
// The check is repeated for every message because handling one may destroy or disable the window.
bool deliverInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd)) {
        return false;
    }
    CWindowWnd::DeliverMessage(hwnd, message, wParam, lParam);
    return true;
}

// Goes through ManagerOf, which finishes a pending layout, so the position of the control found is
// current.
CControlUI* visibleControl(HWND hwnd, const std::wstring& name) {
    CPaintManagerUI* manager = HeadlessDriver::ManagerOf(hwnd);
    if (manager == nullptr) {
        return nullptr;
    }
    CControlUI* control = manager->FindControl(name);
    return control != nullptr && control->IsVisible() ? control : nullptr;
}

POINT centreOf(const CControlUI& control) {
    const RECT& rc = control.GetPos();
    return POINT{rc.left + rc.width() / 2, rc.top + rc.height() / 2};
}

}  // namespace

// The loop is resynced after each change of clock, here and in the destructor, because the two
// clocks are unrelated.
HeadlessDriver::HeadlessDriver() {
    MessageLoop& loop = MessageLoop::Instance();
    if (!loop.IsUiThread()) {
        loop.BindToCurrentThread();
    }
    platform::SetTickClockForTesting(&clock_);
    loop.ResyncClock();
    loop.SetManualTime(true);
}

HeadlessDriver::~HeadlessDriver() {
    // Removes an observer whose modal window never came, so that it cannot fire after the driver
    // is gone.
    CWindowWnd::SetModalObserver(nullptr);
    platform::SetTickClockForTesting(nullptr);
    MessageLoop::Instance().ResyncClock();
    MessageLoop::Instance().SetManualTime(false);
}

void HeadlessDriver::Pump() {
    MessageLoop::Instance().PumpPending();
}

std::uint64_t HeadlessDriver::Now() const {
    return MessageLoop::Instance().NowMs();
}

// Time moves from one timer deadline to the next instead of in one jump, so each timer runs at its
// own time. From 1000 with ms = 100 and deadlines at 1030 and 1090, the clock advances by 30, 60
// and then 10.
void HeadlessDriver::AdvanceClock(std::uint64_t ms) {
    MessageLoop& loop = MessageLoop::Instance();
    const std::uint64_t target = loop.NowMs() + ms;
    // Work already queued runs first, since it may set timers that fall within the interval.
    Pump();
    while (true) {
        const auto next = loop.NextTimerDeadline();
        if (!next || *next > target) {
            break;
        }
        const std::uint64_t now = loop.NowMs();
        // A deadline that has already passed needs no advance, only the pump; the test also keeps
        // the unsigned subtraction from wrapping.
        if (*next > now) {
            clock_.Advance(static_cast<std::uint32_t>(*next - now));
        }
        loop.WakeUp();
        Pump();
    }
    // Read again because a timer's handler may itself have moved the clock, even beyond the
    // target.
    const std::uint64_t now = loop.NowMs();
    if (target > now) {
        clock_.Advance(static_cast<std::uint32_t>(target - now));
    }
    loop.WakeUp();
    Pump();
}

CPaintManagerUI* HeadlessDriver::ManagerOf(HWND hwnd) {
    auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
    if (window == nullptr) {
        return nullptr;
    }
    CPaintManagerUI& manager = window->GetPaintManager();
    if (manager.IsUpdateNeeded()) {
        manager.UpdateLayout();
    }
    return &manager;
}

bool HeadlessDriver::MoveMouse(HWND hwnd, POINT pt) {
    return deliverInput(hwnd, WM_MOUSEMOVE, 0, MakePointParam(pt.x, pt.y));
}

bool HeadlessDriver::ClickAt(HWND hwnd, POINT pt, WPARAM heldKeys) {
    // Callers can add only Shift and Control; the button bit is set here for the press and left
    // out of the release.
    heldKeys &= MK_SHIFT | MK_CONTROL;
    if (!MoveMouse(hwnd, pt) ||
        !deliverInput(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | heldKeys, MakePointParam(pt.x, pt.y))) {
        return false;
    }
    // The result is ignored: the press may have closed or disabled the window, and the click still
    // counts as made.
    deliverInput(hwnd, WM_LBUTTONUP, heldKeys, MakePointParam(pt.x, pt.y));
    Pump();
    return true;
}

bool HeadlessDriver::Click(HWND hwnd, const std::wstring& controlName) {
    CControlUI* control = visibleControl(hwnd, controlName);
    if (control == nullptr) {
        return false;
    }
    return ClickAt(hwnd, centreOf(*control));
}

// Sends WM_CHAR alone, without key-down or key-up. If the window stops taking input midway, the
// characters before that stay delivered and the result is false.
bool HeadlessDriver::TypeText(HWND hwnd, const std::wstring& text) {
    for (wchar_t c : text) {
        if (!deliverInput(hwnd, WM_CHAR, static_cast<WPARAM>(c), 0)) {
            return false;
        }
    }
    Pump();
    return true;
}

bool HeadlessDriver::TypeInto(HWND hwnd, const std::wstring& controlName,
                              const std::wstring& text) {
    return Click(hwnd, controlName) && TypeText(hwnd, text);
}

bool HeadlessDriver::PressKey(HWND hwnd, WPARAM virtualKey, WPARAM heldKeys) {
    // WM_KEYDOWN does not carry the modifiers, so they are set as keyboard state around the two
    // messages. They are cleared on failure too, and before the pump, so later input does not
    // inherit them.
    SetHeldModifierKeys(heldKeys);
    const bool delivered = deliverInput(hwnd, WM_KEYDOWN, virtualKey, 0);
    if (delivered) {
        deliverInput(hwnd, WM_KEYUP, virtualKey, 0);
    }
    SetHeldModifierKeys(0);
    if (!delivered) {
        return false;
    }
    Pump();
    return true;
}

bool HeadlessDriver::Scroll(HWND hwnd, POINT pt, int notches) {
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd);
    if (window == nullptr || !MoveMouse(hwnd, pt)) {
        return false;
    }
    // Wheel messages carry the point on the screen.
    const RECT frame = window->GetWindowRect();
    // The high word holds the signed wheel distance, 120 for each notch. One notch down is -120,
    // which as 16 bits is 0xFF88 and gives 0xFF880000; the cast keeps the sign from spreading into
    // higher bits. Up to 273 notches fit.
    const WPARAM wParam = static_cast<WPARAM>(static_cast<std::uint16_t>(notches * 120)) << 16;
    deliverInput(hwnd, WM_MOUSEWHEEL, wParam, MakePointParam(pt.x + frame.left, pt.y + frame.top));
    Pump();
    return true;
}

// The pointer jumps from start to end in a single move with the button held (1 is MK_LBUTTON); no
// points between are reported.
bool HeadlessDriver::Drag(HWND hwnd, POINT from, POINT to) {
    if (!MoveMouse(hwnd, from) ||
        !deliverInput(hwnd, WM_LBUTTONDOWN, 1, MakePointParam(from.x, from.y))) {
        return false;
    }
    deliverInput(hwnd, WM_MOUSEMOVE, 1, MakePointParam(to.x, to.y));
    deliverInput(hwnd, WM_LBUTTONUP, 0, MakePointParam(to.x, to.y));
    Pump();
    return true;
}

bool HeadlessDriver::SelectComboItem(HWND hwnd, const std::wstring& comboName, int index) {
    CControlUI* control = visibleControl(hwnd, comboName);
    auto* combo =
        control != nullptr ? static_cast<CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
    if (combo == nullptr || index < 0 || index >= combo->GetCount()) {
        return false;
    }
    if (!combo->IsDropped() && !ClickAt(hwnd, centreOf(*combo))) {
        return false;
    }
    // Must come before the item's position is read, because scrolling the list moves its items.
    combo->EnsureItemVisible(index);
    CControlUI* item = combo->GetItemAt(index);
    // Checked again because the click above may not have opened the list.
    if (!combo->IsDropped() || item == nullptr) {
        return false;
    }
    return ClickAt(hwnd, centreOf(*item));
}

bool HeadlessDriver::ClickLink(HWND hwnd, const std::wstring& textName, int index) {
    if (!IsWindowEnabled(hwnd)) {
        return false;
    }
    CControlUI* control = visibleControl(hwnd, textName);
    auto* text =
        control != nullptr ? static_cast<CTextUI*>(control->GetInterface(L"Text")) : nullptr;
    if (text == nullptr || index < 0 || index >= text->GetLinkCount()) {
        return false;
    }
    // Press where the link is laid out, through the same hit-testing as a real click.
    const std::optional<RECT> area = text->GetLinkArea(index);
    if (!area) {
        return false;
    }
    return ClickAt(hwnd, POINT{area->left + area->width() / 2, area->top + area->height() / 2});
}

bool HeadlessDriver::SaveScreenshot(HWND hwnd, const std::string& pngPath) {
    return SaveWindowPng(hwnd, pngPath);
}

// Serves one modal window only; a later one needs another call.
void HeadlessDriver::OnNextModal(std::function<void(HWND)> action) {
    CWindowWnd::SetModalObserver([action = std::move(action)](HWND hwnd) {
        CWindowWnd::SetModalObserver(nullptr);
        action(hwnd);
    });
}

}  // namespace ui
