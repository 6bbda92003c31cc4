// Draws whole toolkit windows: the layout is brought up to date, the surface is cleared to
// transparent, a drop shadow is drawn around the content where the window has one, the content
// is filled white (unless the window is "bktrans") and clipped to the window's round corners,
// and the control tree is painted, then the focus mark (while it shows), an open drop-down list
// last. Backends call PaintWindow for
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
