// Drives toolkit windows without a display, for tests and scripted runs: installs a manual
// clock, delivers pending messages, moves time through timer deadlines, and injects mouse and
// key input (a click by control name lands at the control's centre and goes through the same
// hit-testing as a real click). Runs on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/TickClock.h"
#include "platform/ui/UiDefs.h"

namespace ui {

class CPaintManagerUI;

class HeadlessDriver {
public:
    HeadlessDriver();
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Delivers every queued message and task and every timer due now.
    static void Pump();
    // Moves the clock forward, firing each timer at each of its deadlines on the way.
    void AdvanceClock(std::uint64_t ms);
    std::uint64_t Now() const;

    // The paint manager of a toolkit window, with its layout brought up to date.
    static CPaintManagerUI* ManagerOf(HWND hwnd);
    // Press and release over the named control; false when the window is missing or disabled,
    // or the control is missing or hidden. Queued work is delivered afterwards.
    static bool Click(HWND hwnd, const std::wstring& controlName);
    // `heldKeys`: MK_SHIFT and MK_CONTROL held during the click or key.
    static bool ClickAt(HWND hwnd, POINT pt, WPARAM heldKeys = 0);
    static bool MoveMouse(HWND hwnd, POINT pt);
    // Focuses the named control by a click, then types the text as characters.
    static bool TypeInto(HWND hwnd, const std::wstring& controlName, const std::wstring& text);
    static bool TypeText(HWND hwnd, const std::wstring& text);
    static bool PressKey(HWND hwnd, WPARAM virtualKey, WPARAM heldKeys = 0);
    // Turns the wheel over a client point: `notches` > 0 away from the user (up).
    static bool Scroll(HWND hwnd, POINT pt, int notches);
    // Press at `from`, move to `to`, release there.
    static bool Drag(HWND hwnd, POINT from, POINT to);
    // Opens the named combo box and clicks its item at `index`.
    static bool SelectComboItem(HWND hwnd, const std::wstring& comboName, int index);
    // Clicks link `index` of the named rich text at the centre of where it is laid out; false
    // when there is no such link or it lies outside the control.
    static bool ClickLink(HWND hwnd, const std::wstring& textName, int index);
    // Draws the window's client area and writes it as PNG (folders created as needed).
    static bool SaveScreenshot(HWND hwnd, const std::string& pngPath);

    // Runs `action` with the window's handle when the next modal window starts its loop.
    static void OnNextModal(std::function<void(HWND)> action);

private:
    class ManualClock : public platform::TickClock {
    public:
        std::uint32_t Now() const override { return now_.load(); }
        void Advance(std::uint32_t ms) { now_.fetch_add(ms); }

    private:
        std::atomic<std::uint32_t> now_{1000};
    };
    ManualClock clock_;
};

}  // namespace ui
