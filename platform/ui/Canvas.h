// What a control draws with. A canvas wraps one drawing surface of the renderer (a window's
// content or an off-screen image) for one paint pass; coordinates are window client pixels.
// Colours are 0xAARRGGBB as in the skin ("#FF8BD06B"); an alpha of 0 in a skin colour means
// "not set" and draws nothing. Program code draws only through this class.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

class CPaintManagerUI;
struct ImageAttribute;

enum class LineCap { Flat, Square, Round };
enum class LineJoin { Miter, MiterClipped, Round, Bevel };

struct PointF {
    double x = 0;
    double y = 0;
};

struct Pen {
    std::uint32_t color = 0xFF000000;
    double width = 1.0;
    LineCap cap = LineCap::Flat;
    LineJoin join = LineJoin::Miter;
};

class Canvas {
public:
    // `cairoContext` is the renderer's context (cairo_t*), owned by the caller; `manager` gives
    // fonts and skin images. A canvas without a context only measures text.
    Canvas(void* cairoContext, CPaintManagerUI* manager);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    CPaintManagerUI* Manager() const { return manager_; }

    void FillRect(const RECT& rc, std::uint32_t color);
    // Corners rounded with the ellipse size `round` (the skin's "borderround").
    void FillRoundRect(const RECT& rc, SIZE round, std::uint32_t color);
    void DrawBorder(const RECT& rc, int size, std::uint32_t color, SIZE round);
    // A soft shadow `size` pixels wide around the (round-cornered) rectangle, darkest at its
    // edge with `color`'s alpha and fading outwards; nothing is drawn inside the rectangle.
    void DrawShadow(const RECT& rc, SIZE round, int size, std::uint32_t color);
    void DrawLine(PointF from, PointF to, const Pen& pen);

    // Draws a skin image attribute into `rc`: a plain file name, or
    // "file='a.png' dest='l,t,r,b' source='l,t,r,b' corner='l,t,r,b' fade='0..255'" with dest
    // relative to rc. False when the file is missing or not a PNG (nothing is drawn).
    bool DrawImage(const RECT& rc, const std::wstring& image);
    bool DrawImage(const RECT& rc, const ImageAttribute& image);

    // Plain text in a skin font (-1 = default) with DT_* alignment flags. In a right-to-left
    // window (the manager's direction) every paragraph reads right to left and "left" is the
    // right edge, unless the style carries DT_NOMIRROR. Image destinations mirror there too.
    void DrawText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                  unsigned style);
    // Rich text ({f n} {c #..} {a} {u} {b} {i} {p} {n}); fills `linkRects` (when given) with
    // one hit rectangle per link, in link order.
    void DrawMarkupText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                        unsigned style, std::vector<RECT>* linkRects = nullptr);
    // Hit areas of links as (link index, rectangle): a link broken over lines has one area per
    // line, and a link outside the rectangle none.
    using LinkAreas = std::vector<std::pair<int, RECT>>;
    void DrawMarkupText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                        unsigned style, LinkAreas& areas);
    // Width and height the text needs in that font (single line unless `maxWidth` > 0).
    SIZE MeasureText(const std::wstring& text, int font, int maxWidth = 0);
    SIZE MeasureMarkupText(const std::wstring& text, int font, int maxWidth = 0);
    // Where each caret position of a one-line text lies: `text.size() + 1` x offsets from the
    // text's start (in visual order for right-to-left text), laid out as DT_NOMIRROR text.
    // Works without a surface too.
    std::vector<int> CaretOffsets(const std::wstring& text, int font);
    // Line height of a skin font in pixels.
    int LineHeight(int font);

    // The UI language (a language tag such as "ja" or "ar"): chooses among glyph variants and
    // guides the font fallback of every canvas.
    static void SetTextLanguage(const std::string& languageTag);

    // Restricts drawing to `rc` until the matching PopClip.
    void PushClip(const RECT& rc);
    // The same with corners rounded by the ellipse size `round` (window round corners).
    void PushRoundClip(const RECT& rc, SIZE round);
    void PopClip();
    // Everything drawn until the matching PopOpacity is blended with `alpha` (0..255).
    void PushOpacity(int alpha);
    void PopOpacity();

private:
    void* cr_;
    CPaintManagerUI* manager_;
    std::vector<int> opacity_;
};

}  // namespace ui
