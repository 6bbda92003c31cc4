// Draws whole toolkit windows: the layout is brought up to date, the content is cleared (to
// transparent for a "bktrans" window, else to white), clipped to the window's round corners,
// and the control tree is painted, an open drop-down list last. Backends call PaintWindow for
// their surface; tests and tools take pictures with RenderWindow and SaveWindowPng.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/OffscreenImage.h"
#include "platform/ui/UiDefs.h"

namespace ui {

// Paints the client area of `hwnd` into a renderer context (cairo_t*) whose origin is the
// window's client origin; false when the handle is not a skinned window.
bool PaintWindow(HWND hwnd, void* cairoContext);
// The window's client area as an image; nullptr when the handle is not a skinned window.
std::unique_ptr<OffscreenImage> RenderWindow(HWND hwnd);
// The same written as PNG; false when there is no such window or the file cannot be written.
bool SaveWindowPng(HWND hwnd, const std::string& path);

}  // namespace ui
