// The backend without a display: windows exist only as toolkit objects with a size and a
// position, on a fixed 1920x1080 display at scale 1.0. Tests drive it through HeadlessDriver.
#pragma once

#include "platform/ui/WindowBackend.h"

namespace ui {

class HeadlessBackend : public IWindowBackend {
public:
    const char* Name() const override { return "headless"; }
    void WindowCreated(CWindowWnd&) override {}
    void WindowDestroyed(CWindowWnd&) override {}
    void WindowChanged(CWindowWnd&) override {}
    void Invalidate(CWindowWnd&) override { ++invalidations_; }
    DisplayInfo Display() const override { return DisplayInfo{}; }

    int invalidations() const { return invalidations_; }

private:
    int invalidations_ = 0;
};

}  // namespace ui
