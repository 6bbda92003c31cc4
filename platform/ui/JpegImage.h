// JPEG decoding for the image cache (banner pictures arrive as JPEG as well as PNG).
#pragma once

#include <string_view>

struct _cairo_surface;

namespace ui {

// True when the bytes begin like a JPEG file (SOI marker).
bool LooksLikeJpeg(std::string_view bytes);
// Decodes JPEG bytes into a new RGB24 surface of the renderer; nullptr when the data is not a
// readable JPEG or either side exceeds maxDimension (checked from the header, before any pixel
// is decoded). The caller owns the surface.
_cairo_surface* DecodeJpeg(std::string_view bytes, int maxDimension);

}  // namespace ui
