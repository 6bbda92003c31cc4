// An ARGB drawing surface on Cairo with the few shape helpers the skin pictures share. Drawing
// uses only vector operations and fixed inputs, so one Cairo build always writes the same bytes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace skinart {

// A colour as 0xRRGGBB with a separate opacity.
struct Rgb {
    double r, g, b;
};
Rgb Hex(std::uint32_t rgb);
Rgb Mix(Rgb a, Rgb b, double t);

class ArtCanvas {
public:
    ArtCanvas(int width, int height);

    cairo_t* cr() const { return context_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    bool ok() const;

    // Writes the picture as PNG; false when the surface failed or the file cannot be written.
    bool WritePng(const std::filesystem::path& file) const;

    void Color(Rgb color, double alpha = 1.0) const;
    void RoundedRect(double x, double y, double w, double h, double radius) const;
    void FillRoundedRect(double x, double y, double w, double h, double radius, Rgb color,
                         double alpha = 1.0) const;
    void FillCircle(double cx, double cy, double radius, Rgb color, double alpha = 1.0) const;
    void Line(double x1, double y1, double x2, double y2, double width, Rgb color,
              double alpha = 1.0) const;
    // A vertical gradient fill of the current path, from `top` at y0 to `bottom` at y1.
    void FillVertical(double y0, double y1, Rgb top, Rgb bottom) const;
    // A soft drop shadow under a rounded rectangle, built from widening translucent rings.
    void Shadow(double x, double y, double w, double h, double radius, double strength = 1.0) const;

private:
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    struct ContextDeleter {
        void operator()(cairo_t* c) const { cairo_destroy(c); }
    };
    int width_;
    int height_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
    std::unique_ptr<cairo_t, ContextDeleter> context_;
};

}  // namespace skinart
