// An image in memory to draw on: the headless backend's window content, screenshots, and test
// fixtures. Starts fully transparent; pixels read back as 0xAARRGGBB (not premultiplied).
#pragma once

#include <cstdint>
#include <string>

struct _cairo;
struct _cairo_surface;

namespace ui {

class OffscreenImage {
public:
    OffscreenImage(int width, int height);
    ~OffscreenImage();
    OffscreenImage(const OffscreenImage&) = delete;
    OffscreenImage& operator=(const OffscreenImage&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The renderer's context for a Canvas on this image.
    void* Context() const { return cr_; }
    // 0 for a point outside the image.
    std::uint32_t Pixel(int x, int y) const;
    // PNG bytes of the image; empty when encoding failed.
    std::string EncodePng() const;
    // Writes the PNG (creating missing folders), replacing a file of that name whole; false when
    // it could not be written.
    bool SavePng(const std::string& path) const;

private:
    int width_;
    int height_;
    _cairo_surface* surface_;
    _cairo* cr_;
};

}  // namespace ui
