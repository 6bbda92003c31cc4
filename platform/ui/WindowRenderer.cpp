/*
 * Paints a skinned window through cairo, for the screen and for pictures alike. PaintWindow does
 * the drawing on whatever context it is given, back to front, so each later step covers the
 * earlier ones. RenderWindow supplies the context of an image of the client size, and
 * SaveWindowPng writes that image out.
 */
#include "platform/ui/WindowRenderer.h"

#include <cairo.h>

#include "platform/ui/CControlUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/WindowImplBase.h"

namespace ui {
namespace {

// Null both for an unknown handle and for a window that is not skinned.
WindowImplBase* skinnedWindow(HWND hwnd) {
    return dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
}

// A ring 2 pixels wide, 3 pixels out from the control (or from its focused part), following
// its rounding: it shows where Return and Space act. The control's rectangle is already
// mirrored in a right-to-left window, so the mark is too.
void paintFocusMark(Canvas& canvas, CPaintManagerUI& manager) {
    CControlUI* focus = manager.GetFocus();
    if (!manager.IsFocusVisible() || focus == nullptr || !focus->IsVisible() ||
        !focus->IsTabStop()) {
        return;
    }
    constexpr int kGap = 3;
    constexpr int kWidth = 2;
    const SIZE round = focus->GetBorderRound();
    for (const RECT& area : focus->FocusMarkAreas()) {
        if (area.empty()) {
            continue;
        }
        const RECT ring{area.left - kGap, area.top - kGap, area.right + kGap, area.bottom + kGap};
        // Rounding grows by the gap on both sides, so 8 becomes 14; a square control still gets a
        // ring with rounding 6.
        const SIZE ringRound = round.cx > 0 || round.cy > 0
                                   ? SIZE{round.cx + 2 * kGap, round.cy + 2 * kGap}
                                   : SIZE{2 * kGap, 2 * kGap};
        canvas.DrawBorder(ring, kWidth, manager.GetFocusColor(), ringRound);
    }
}

}  // namespace

bool PaintWindow(HWND hwnd, void* cairoContext) {
    WindowImplBase* window = skinnedWindow(hwnd);
    if (window == nullptr || cairoContext == nullptr) {
        return false;
    }
    CPaintManagerUI& manager = window->GetPaintManager();
    // The layout must be current before the content rectangle is read and the controls are
    // painted.
    if (manager.IsUpdateNeeded()) {
        manager.UpdateLayout();
    }
    const RECT area = manager.GetContentRect();
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    // SOURCE replaces the pixels; blending a transparent colour over them would leave the old
    // picture. The restore puts the former operator back for the drawing that follows.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);

    Canvas canvas(cairoContext, &manager);
    // Drawn before the clip is set, since the shadow lies outside the content and would be cut
    // off.
    if (const int margin = manager.GetShadowMargin(); margin > 0) {
        canvas.DrawShadow(area, manager.GetRoundCorner(), margin, manager.GetShadowColor());
    }
    canvas.PushRoundClip(area, manager.GetRoundCorner());
    if (!manager.IsTransparent()) {
        canvas.FillRect(area, 0xFFFFFFFF);
    }
    if (CControlUI* root = manager.GetRoot()) {
        root->DoPaint(canvas, area);
    }
    paintFocusMark(canvas, manager);
    // Painted after the focus mark, so that an open list covers it.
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
