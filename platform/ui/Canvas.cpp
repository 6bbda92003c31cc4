#include "platform/ui/Canvas.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

namespace {

cairo_t* Cairo(void* cr) {
    return static_cast<cairo_t*>(cr);
}

void SetColor(cairo_t* cr, std::uint32_t color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, SIZE round) {
    const double rx = std::min(round.cx / 2.0, w / 2.0);
    const double ry = std::min(round.cy / 2.0, h / 2.0);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // An elliptic corner is a unit arc scaled to the corner's radii.
    const auto corner = [cr, rx, ry](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    constexpr double kPi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    corner(x + w - rx, y + ry, -kPi / 2, 0);
    corner(x + w - rx, y + h - ry, 0, kPi / 2);
    corner(x + rx, y + h - ry, kPi / 2, kPi);
    corner(x + rx, y + ry, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

}  // namespace

Canvas::Canvas(void* cairoContext, CPaintManagerUI* manager)
    : cr_(cairoContext), manager_(manager) {}

Canvas::~Canvas() = default;

void Canvas::FillRect(const RECT& rc, std::uint32_t color) {
    if (rc.empty() || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    cairo_rectangle(cr, rc.left, rc.top, rc.width(), rc.height());
    cairo_fill(cr);
}

void Canvas::FillRoundRect(const RECT& rc, SIZE round, std::uint32_t color) {
    if (rc.empty() || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    RoundRectPath(cr, rc.left, rc.top, rc.width(), rc.height(), round);
    cairo_fill(cr);
}

void Canvas::DrawBorder(const RECT& rc, int size, std::uint32_t color, SIZE round) {
    if (rc.empty() || size <= 0 || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    cairo_set_line_width(cr, size);
    const double inset = size / 2.0;
    RoundRectPath(cr, rc.left + inset, rc.top + inset, rc.width() - size, rc.height() - size,
                  round);
    cairo_stroke(cr);
}

void Canvas::DrawLine(PointF from, PointF to, const Pen& pen) {
    cairo_t* cr = Cairo(cr_);
    cairo_save(cr);
    SetColor(cr, pen.color);
    cairo_set_line_width(cr, pen.width);
    switch (pen.cap) {
        case LineCap::Flat:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            break;
        case LineCap::Square:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            break;
        case LineCap::Round:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            break;
    }
    switch (pen.join) {
        case LineJoin::Miter:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            break;
        case LineJoin::MiterClipped:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, 2.0);
            break;
        case LineJoin::Round:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            break;
        case LineJoin::Bevel:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
            break;
    }
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Images and text arrive with the renderer's image cache and text layout.
bool Canvas::DrawImage(const RECT&, const std::wstring&) {
    return false;
}

void Canvas::DrawText(const RECT&, const std::wstring&, int, std::uint32_t, unsigned) {}

void Canvas::DrawMarkupText(const RECT&, const std::wstring&, int, std::uint32_t, unsigned,
                            std::vector<RECT>* linkRects) {
    if (linkRects != nullptr) {
        linkRects->clear();
    }
}

SIZE Canvas::MeasureText(const std::wstring&, int, int) {
    return SIZE{};
}

void Canvas::PushClip(const RECT& rc) {
    cairo_t* cr = Cairo(cr_);
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, std::max(0, rc.width()), std::max(0, rc.height()));
    cairo_clip(cr);
}

void Canvas::PopClip() {
    cairo_restore(Cairo(cr_));
}

}  // namespace ui
