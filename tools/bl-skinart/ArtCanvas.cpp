/*
 * Wraps a Cairo image surface and its context in short drawing calls. Path builders leave a
 * current path, Color or a gradient sets the source, and a fill or stroke consumes the path. The
 * source, line width and other context settings stay in force for later calls. Cairo keeps the
 * first error in its status, so one check before saving covers the drawing done earlier.
 */
#include "tools/bl-skinart/ArtCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skinart {

Rgb Hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Members initialise in declaration order, so surface_ must stay declared before context_, which
// is created from it.
ArtCanvas::ArtCanvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      context_(cairo_create(surface_.get())) {
    cairo_set_antialias(context_.get(), CAIRO_ANTIALIAS_BEST);
    cairo_set_line_join(context_.get(), CAIRO_LINE_JOIN_ROUND);
}

bool ArtCanvas::ok() const {
    return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS &&
           cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS;
}

bool ArtCanvas::WritePng(const std::filesystem::path& file) const {
    if (!ok()) {
        return false;
    }
    cairo_surface_flush(surface_.get());
    return cairo_surface_write_to_png(surface_.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

void ArtCanvas::Color(Rgb color, double alpha) const {
    cairo_set_source_rgba(cr(), color.r, color.g, color.b, alpha);
}

void ArtCanvas::RoundedRect(double x, double y, double w, double h, double radius) const {
    constexpr double kPi = std::numbers::pi;
    // Caps the radius at half the shorter side so opposite corners cannot overlap: 6 x 40 with
    // radius 5 gets 3.
    radius = std::min(radius, std::min(w, h) / 2);
    // Without a new sub-path, the first arc would be joined by a line to any existing current
    // point.
    cairo_new_sub_path(cr());
    cairo_arc(cr(), x + w - radius, y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr(), x + w - radius, y + h - radius, radius, 0, kPi / 2);
    cairo_arc(cr(), x + radius, y + h - radius, radius, kPi / 2, kPi);
    cairo_arc(cr(), x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr());
}

void ArtCanvas::FillRoundedRect(double x, double y, double w, double h, double radius, Rgb color,
                                double alpha) const {
    RoundedRect(x, y, w, h, radius);
    Color(color, alpha);
    cairo_fill(cr());
}

void ArtCanvas::FillCircle(double cx, double cy, double radius, Rgb color, double alpha) const {
    cairo_new_sub_path(cr());
    cairo_arc(cr(), cx, cy, radius, 0, 2 * std::numbers::pi);
    Color(color, alpha);
    cairo_fill(cr());
}

// The line cap is whatever the caller last set.
void ArtCanvas::Line(double x1, double y1, double x2, double y2, double width, Rgb color,
                     double alpha) const {
    cairo_move_to(cr(), x1, y1);
    cairo_line_to(cr(), x2, y2);
    cairo_set_line_width(cr(), width);
    Color(color, alpha);
    cairo_stroke(cr());
}

void ArtCanvas::FillVertical(double y0, double y1, Rgb top, Rgb bottom) const {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr(), pattern);
    cairo_fill(cr());
    // The context holds its own reference to the pattern, so this releases only ours.
    cairo_pattern_destroy(pattern);
}

void ArtCanvas::Shadow(double x, double y, double w, double h, double radius,
                       double strength) const {
    // The fills overlap, so opacity builds inwards: at strength 1 it is 0.018 in the outermost
    // ring and about 0.135 where all eight cover.
    constexpr int kRings = 8;
    for (int i = kRings; i >= 1; --i) {
        const double grow = i * 1.0;
        RoundedRect(x - grow, y - grow + 3, w + 2 * grow, h + 2 * grow, radius + grow);
        Color(Hex(0x1F2A1A), 0.018 * strength);
        cairo_fill(cr());
    }
}

}  // namespace skinart
