/*
 * Keeps a cairo ARGB32 surface and one drawing context for it, both owned for the object's
 * lifetime. Drawing goes through the context; Pixel and EncodePng flush the surface before they
 * read it. SavePng builds on EncodePng and takes an empty result as failure.
 */
#include "platform/ui/OffscreenImage.h"

#include <cairo.h>

#include <algorithm>
#include <filesystem>

#include "platform/AtomicFile.h"

namespace ui {
namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Sizes below 1 are raised to 1. The members are initialised in declaration order, so the size
// must stay declared before the surface, and the surface before the context.
OffscreenImage::OffscreenImage(int width, int height)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)),
      cr_(cairo_create(surface_)) {}

OffscreenImage::~OffscreenImage() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

std::uint32_t OffscreenImage::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ ||
        cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        return 0;
    }
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const auto premultiplied = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    const std::uint32_t alpha = premultiplied >> 24;
    if (alpha == 0) {
        return 0;
    }
    const auto unmultiply = [alpha](std::uint32_t channel) {
        // Adding alpha / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. The cap keeps a channel larger than its alpha from spilling into its neighbour.
        return std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha);
    };
    return alpha << 24 | unmultiply((premultiplied >> 16) & 0xFF) << 16 |
           unmultiply((premultiplied >> 8) & 0xFF) << 8 | unmultiply(premultiplied & 0xFF);
}

std::string OffscreenImage::EncodePng() const {
    std::string bytes;
    cairo_surface_flush(surface_);
    if (cairo_surface_write_to_png_stream(surface_, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
        return {};
    }
    return bytes;
}

bool OffscreenImage::SavePng(const std::string& path) const {
    const std::string bytes = EncodePng();
    if (bytes.empty()) {
        return false;
    }
    // A folder error is not reported by itself; the result of the write decides.
    std::error_code ignored;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ignored);
    }
    // Replaced whole: a viewer, or another run writing the same picture, never reads half of it.
    return platform::WriteFileAtomically(path, bytes);
}

}  // namespace ui
