// Toolkit windows as GTK 3 windows: one undecorated toplevel with an alpha channel per toolkit
// window, drawn by the toolkit's renderer and following the toolkit window's position, size,
// visibility, minimised state and owner; a window shown to take the keyboard becomes the
// active window once it is on screen. Mouse and key input reach the window procedure as the
// toolkit's input messages; a press in the skin's caption area (outside the controls that take
// clicks) moves the window. The GLib main loop becomes the UI loop and GTK's folder chooser
// the folder dialog.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ui/Backend.h"
#include "platform/ui/WindowBackend.h"

struct _GtkWidget;

namespace ui::gtk {

class GlibEventLoop;

class GtkBackend : public IWindowBackend {
public:
    GtkBackend();
    ~GtkBackend() override;

    const char* Name() const override { return "gtk"; }
    void WindowCreated(CWindowWnd& window) override;
    void WindowDestroyed(CWindowWnd& window) override;
    void WindowChanged(CWindowWnd& window) override;
    void Invalidate(CWindowWnd& window) override;
    void FocusWindow(CWindowWnd& window) override;
    // The primary monitor: its size and scale, and its work area (less the desktop's panels).
    DisplayInfo Display() const override;
    RECT WorkArea() const override;
    // Whether a compositor blends transparent windows.
    bool Composited() const override;

    // The GTK window of a toolkit window, or nullptr.
    _GtkWidget* NativeWindowOf(HWND hwnd) const;

    struct NativeWindow;

private:
    std::map<HWND, std::unique_ptr<NativeWindow>> windows_;
    mutable std::mutex displayLock_;
    mutable DisplayInfo lastDisplay_;
    mutable RECT lastWorkArea_{0, 0, 1920, 1080};
    mutable bool lastComposited_ = false;
};

// The GTK backend's bundle for ui::InstallBackend when a display is present ($DISPLAY or
// $WAYLAND_DISPLAY set and GTK can open it): its windows, the GLib main loop, the desktop's
// clipboard and GTK's folder chooser. GTK is then initialised and the calling thread is the UI
// thread. nullopt otherwise. The process locale is left as it is.
std::optional<BackendBundle> BackendForDisplay();

}  // namespace ui::gtk
