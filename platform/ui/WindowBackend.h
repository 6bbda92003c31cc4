// What the toolkit needs of a windowing system: a place for each toolkit window and the facts
// of the display. The headless backend keeps windows as plain objects; a real-window backend
// (drawing through the renderer) implements the same interface, so program code never changes.
#pragma once

#include <memory>

#include "platform/ui/UiDefs.h"

namespace ui {

struct DisplayInfo {
    int width = 1920;
    int height = 1080;
    int scalePercent = 100;  // 100 = 1.0
};

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;
    virtual const char* Name() const = 0;
    virtual void WindowCreated(CWindowWnd& window) = 0;
    virtual void WindowDestroyed(CWindowWnd& window) = 0;
    // Position, size, visibility, enabled or minimised state changed.
    virtual void WindowChanged(CWindowWnd& window) = 0;
    // The window's content needs drawing again.
    virtual void Invalidate(CWindowWnd& window) = 0;
    // The window was shown to take the keyboard: the windowing system makes it the active
    // window (once it is on screen).
    virtual void FocusWindow(CWindowWnd&) {}
    virtual DisplayInfo Display() const = 0;
    // Where windows may go: the display less the desktop's panels.
    virtual RECT WorkArea() const {
        const DisplayInfo display = Display();
        return RECT{0, 0, display.width, display.height};
    }
    // Whether transparent pixels of a window show what lies below (a compositing desktop);
    // without it they show black.
    virtual bool Composited() const { return true; }
};

// The backend in use (headless until InstallBackend, Backend.h, installs another).
IWindowBackend& WindowBackend();

// The display's size and scale, as the backend reports them.
DisplayInfo GetDisplayInfo();
// The display's work area, as the backend reports it.
RECT GetWorkArea();

}  // namespace ui
