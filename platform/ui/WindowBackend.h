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
    virtual DisplayInfo Display() const = 0;
};

// The backend in use (headless until InstallBackend, Backend.h, installs another).
IWindowBackend& WindowBackend();

// The display's size and scale, as the backend reports them.
DisplayInfo GetDisplayInfo();

}  // namespace ui
