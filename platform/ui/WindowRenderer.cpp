#include "platform/ui/WindowRenderer.h"

#include <cairo.h>

#include "platform/ui/CControlUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/WindowImplBase.h"

namespace ui {
namespace {

WindowImplBase* skinnedWindow(HWND hwnd) {
    return dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
}

}  // namespace

bool PaintWindow(HWND hwnd, void* cairoContext) {
    WindowImplBase* window = skinnedWindow(hwnd);
    if (window == nullptr || cairoContext == nullptr) {
        return false;
    }
    CPaintManagerUI& manager = window->GetPaintManager();
    if (manager.IsUpdateNeeded()) {
        manager.UpdateLayout();
    }
    const SIZE client = window->GetClientSize();
    const RECT area{0, 0, client.cx, client.cy};
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);

    Canvas canvas(cairoContext, &manager);
    canvas.PushRoundClip(area, manager.GetRoundCorner());
    if (!manager.IsTransparent()) {
        canvas.FillRect(area, 0xFFFFFFFF);
    }
    if (CControlUI* root = manager.GetRoot()) {
        root->DoPaint(canvas, area);
    }
    if (CControlUI* popup = manager.GetPopup()) {
        popup->DoPaintPopup(canvas);
    }
    canvas.PopClip();
    return true;
}

std::unique_ptr<OffscreenImage> RenderWindow(HWND hwnd) {
    CWindowWnd* window = skinnedWindow(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    const SIZE client = window->GetClientSize();
    auto image = std::make_unique<OffscreenImage>(client.cx, client.cy);
    if (!PaintWindow(hwnd, image->Context())) {
        return nullptr;
    }
    return image;
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
    const std::unique_ptr<OffscreenImage> image = RenderWindow(hwnd);
    return image != nullptr && image->SavePng(path);
}

}  // namespace ui
