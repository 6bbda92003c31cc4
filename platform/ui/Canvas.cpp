/*
 * Turns paint requests for fills, borders, shadows, lines, nine-slice images and text into Cairo
 * paths and Pango layouts on the context given to the constructor. Painting does nothing when that
 * context is null, while measuring and markup layout fall back to a scratch context, so sizes,
 * caret positions and link areas can be had without a surface. Plain and markup text both become a
 * RichText of UTF-8 bytes and runs, which layoutText makes into a positioned layout for drawing,
 * measuring or locating links. The manager, which may be null, supplies fonts and the
 * right-to-left flag. Clips and opacity groups nest on the context's state stack, so pushes must
 * be undone in reverse order.
 */
#include "platform/ui/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/ImageAttribute.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/MarkupText.h"

namespace ui {

namespace {

cairo_t* Cairo(void* cr) {
    return static_cast<cairo_t*>(cr);
}

void SetColor(cairo_t* cr, std::uint32_t color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

// Adds the outline to the current path without clearing it, which DrawShadow uses to combine two
// shapes. `round` holds the full width and height of the corner ellipse, so the radii are half of
// it, limited to half the rectangle: a round of 10 by 10 in a box 100 by 8 gives rx 5 and ry 4.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, SIZE round) {
    const double rx = std::min(round.cx / 2.0, w / 2.0);
    const double ry = std::min(round.cy / 2.0, h / 2.0);
    // A zero radius would make the scale below singular and put the context into an error state,
    // so square corners take the plain rectangle.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // An elliptic corner is a unit arc scaled to the corner's radii.
    const auto corner = [cr, rx, ry](double cx, double cy, double from, double to) {
        // Path points are transformed as they are added, so the scale can be undone right after
        // the arc. Were it still active at a later stroke, the line width would be stretched too.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    constexpr double kPi = 3.14159265358979323846;
    // Without a new sub-path, Cairo would draw a line from the previous current point to the first
    // arc.
    cairo_new_sub_path(cr);
    // Clockwise from the top right. Cairo joins each arc to the end of the one before with a
    // straight line, which makes the right, bottom and left sides; closing the path adds the top.
    corner(x + w - rx, y + ry, -kPi / 2, 0);
    corner(x + w - rx, y + h - ry, 0, kPi / 2);
    corner(x + rx, y + h - ry, kPi / 2, kPi);
    corner(x + rx, y + ry, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

}  // namespace

// Both pointers are borrowed: the destructor releases neither, so they must outlive the canvas.
Canvas::Canvas(void* cairoContext, CPaintManagerUI* manager)
    : cr_(cairoContext), manager_(manager) {}

Canvas::~Canvas() = default;

void Canvas::FillRect(const RECT& rc, std::uint32_t color) {
    // A colour with alpha 0 would leave the pixels as they are, so it counts as nothing to draw.
    if (cr_ == nullptr || rc.empty() || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    cairo_rectangle(cr, rc.left, rc.top, rc.width(), rc.height());
    cairo_fill(cr);
}

void Canvas::FillRoundRect(const RECT& rc, SIZE round, std::uint32_t color) {
    if (cr_ == nullptr || rc.empty() || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    RoundRectPath(cr, rc.left, rc.top, rc.width(), rc.height(), round);
    cairo_fill(cr);
}

void Canvas::DrawBorder(const RECT& rc, int size, std::uint32_t color, SIZE round) {
    if (cr_ == nullptr || rc.empty() || size <= 0 || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    SetColor(cr, color);
    cairo_set_line_width(cr, size);
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside `rc`. With size 2 on a box from 0 to 100, the path runs from 1 to 99 and the ink
    // covers 0 to 2 and 98 to 100.
    const double inset = size / 2.0;
    RoundRectPath(cr, rc.left + inset, rc.top + inset, rc.width() - size, rc.height() - size,
                  round);
    cairo_stroke(cr);
}

void Canvas::DrawShadow(const RECT& rc, SIZE round, int size, std::uint32_t color) {
    if (cr_ == nullptr || rc.empty() || size <= 0 || (color >> 24) == 0) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    // The clip and the fill rule set below must not outlast the shadow; a clip can only be widened
    // again by restoring the saved state.
    cairo_save(cr);
    cairo_rectangle(cr, rc.left - size, rc.top - size, rc.width() + 2.0 * size,
                    rc.height() + 2.0 * size);
    // Together with the outer rectangle already in the path, this outline leaves only the frame
    // between the two under the even-odd rule. The shadow therefore stays out of the box itself,
    // which matters when the content drawn there is translucent.
    RoundRectPath(cr, rc.left, rc.top, rc.width(), rc.height(), round);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    // Rings from the outside in, each a little darker: at the edge all `size` of them lie on
    // each other and give the colour's alpha.
    const double alpha = ((color >> 24) & 0xFF) / 255.0;
    // Stacking n layers of opacity a gives 1 - (1 - a)^n, solved here for a. Alpha 0x80 with size
    // 4 gives about 0.16 per layer: four layers let 0.84^4, about 0.5, shine through, while the
    // outermost pixel has one layer only.
    const double layer = 1.0 - std::pow(1.0 - alpha, 1.0 / size);
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, layer);
    for (int ring = size; ring >= 1; --ring) {
        // The corner size grows by twice the ring because it is a diameter; the radius thus grows
        // by `ring` and the outlines stay concentric.
        RoundRectPath(cr, rc.left - ring, rc.top - ring, rc.width() + 2.0 * ring,
                      rc.height() + 2.0 * ring, SIZE{round.cx + 2 * ring, round.cy + 2 * ring});
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void Canvas::DrawLine(PointF from, PointF to, const Pen& pen) {
    if (cr_ == nullptr) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    // Cap, join and miter limit are part of the context's state and would otherwise carry over to
    // later strokes, such as those of DrawBorder.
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
            // With limit 2 Cairo bevels a join once its miter is longer than twice the line width,
            // which happens at angles below 60 degrees.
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

namespace {

// ---- images ----

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// Draws the part `src` of the image stretched (or tiled) over `dst`.
void drawSlice(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh,
               double dx, double dy, double dw, double dh, double alpha, bool xtiled, bool ytiled) {
    // Empty slices are normal: an image without corners leaves eight of its nine slices empty. The
    // test also keeps the divisions below from dividing by zero.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        return;
    }
    // Cutting the slice out as a surface of its own makes repeat and pad work at the slice's
    // edges, so neighbouring slices do not bleed in. The pattern holds its own reference to it.
    std::unique_ptr<cairo_surface_t, SurfaceRelease> part(
        cairo_surface_create_for_rectangle(image, sx, sy, sw, sh));
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part.get());
    // Repeat applies to both axes. When only one is tiled, the other is scaled to fit exactly, so
    // a single copy shows there.
    cairo_pattern_set_extend(pattern, xtiled || ytiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    // A pattern matrix maps from the destination back to the source, so the factor is source over
    // destination: a slice 10 wide drawn 40 wide gives 0.25. A tiled axis stays at 1.0 to keep the
    // tile's own size.
    const double scaleX = xtiled ? 1.0 : sw / dw;
    const double scaleY = ytiled ? 1.0 : sh / dh;
    // At 1:1 no interpolation is wanted, so the pixels are copied sharply.
    cairo_pattern_set_filter(
        pattern, (scaleX == 1.0 && scaleY == 1.0) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, scaleX, scaleY);
    // The translation applies before the scale, so x maps to (x - dx) * scaleX. With dx 5 and
    // scale 0.25, x = 45 gives source position 10.
    cairo_matrix_translate(&matrix, -dx, -dy);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT rc{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would give negative sizes; they are turned into a default RECT.
    return rc.empty() ? RECT{} : rc;
}

// ---- text ----

constexpr std::uint32_t kDefaultTextColor = 0xFF000000;

// Renderer objects released at scope end.
struct LayoutRelease {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutRelease>;
struct FontRelease {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontRelease>;

// A context for measuring when the canvas has no surface: one per thread, as the renderer's
// font maps are.
cairo_t* measuringContext() {
    struct Scratch {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Scratch() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    // Built on the thread's first call and destroyed when the thread ends; callers must not
    // destroy the context. One pixel is enough, since only layouts are made with it.
    thread_local Scratch scratch;
    return scratch.cr;
}

TFontInfo fontInfo(CPaintManagerUI* manager, int font) {
    TFontInfo info = manager != nullptr ? manager->GetFontInfo(font) : TFontInfo{};
    // Covers both a missing manager and a font without a usable size, so callers get a positive
    // size.
    if (info.size <= 0) {
        info.size = 12;
    }
    return info;
}

// `bold` and `italic` can only add to the font's own flags: a run cannot make a bold font normal
// again.
FontPtr fontDescription(const TFontInfo& info, bool bold, bool italic) {
    FontPtr font(pango_font_description_new());
    const std::string families = FontMap::Instance().FamiliesFor(info.name);
    pango_font_description_set_family(font.get(), families.c_str());
    // Skin sizes are character heights in pixels.
    pango_font_description_set_absolute_size(
        font.get(), static_cast<double>(std::min(info.size, 1000)) * PANGO_SCALE);
    pango_font_description_set_weight(font.get(),
                                      info.bold || bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(
        font.get(), info.italic || italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return font;
}

// Run bounds are byte offsets into the UTF-8 text, with the end exclusive, as Pango counts them.
// The list takes ownership of the attribute, so callers must not free it.
void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, const TextRun& run) {
    attribute->start_index = static_cast<guint>(run.begin);
    attribute->end_index = static_cast<guint>(run.end);
    pango_attr_list_insert(list, attribute);
}

// Widens 8 bits to the 16 Pango expects; the factor 257 maps 255 exactly to 65535.
guint16 channel(std::uint32_t color, int shift) {
    return static_cast<guint16>(((color >> shift) & 0xFF) * 257);
}

struct TextBox {
    LayoutPtr layout;
    double x = 0;  // where the layout's origin goes
    double y = 0;
};

// Lays the text out for the rectangle as the DT_* style asks. Alignment follows the reading
// direction: "left" means the start of the line, so right-to-left text starts at the right.
TextBox layoutText(cairo_t* cr, CPaintManagerUI* manager, const RichText& rich, int font,
                   std::uint32_t color, unsigned style, const RECT& rc, bool forMeasure,
                   int maxWidth) {
    TextBox box;
    box.layout.reset(pango_cairo_create_layout(cr));
    PangoLayout* layout = box.layout.get();
    // The layout was created with a Pango context of its own, so the language and direction set
    // here do not affect other layouts.
    pango_context_set_language(pango_layout_get_context(layout),
                               pango_language_from_string(FontMap::Instance().Language().c_str()));
    // A right-to-left window reads every paragraph right to left, also one that starts with a
    // Latin product name; its "left" alignment is the right edge.
    const bool mirrored =
        manager != nullptr && manager->IsLayoutRTL() && (style & DT_NOMIRROR) == 0;
    if (mirrored) {
        pango_context_set_base_dir(pango_layout_get_context(layout), PANGO_DIRECTION_RTL);
        // Otherwise Pango would take each paragraph's direction from its first strongly
        // directional character.
        pango_layout_set_auto_dir(layout, FALSE);
    }
    // Pango requires this call after the context of an existing layout has been changed; results
    // it keeps could otherwise be out of date.
    pango_layout_context_changed(layout);

    const TFontInfo base = fontInfo(manager, font);
    FontPtr baseFont = fontDescription(base, false, false);
    pango_layout_set_font_description(layout, baseFont.get());
    pango_layout_set_text(layout, rich.utf8.data(), static_cast<int>(rich.utf8.size()));

    // Alpha 0 means "no colour given", not invisible text: 0x00FF0000 draws opaque black. The
    // measuring callers pass 0 because colour does not affect size.
    if (color >> 24 == 0) {
        color = kDefaultTextColor;
    }
    PangoAttrList* attributes = pango_attr_list_new();
    for (const TextRun& run : rich.runs) {
        // A negative run font means the base font. A font description is attached only when the
        // run differs from the base; the others use the layout's own.
        const TFontInfo info = run.font >= 0 ? fontInfo(manager, run.font) : base;
        if (run.font >= 0 || run.bold || run.italic) {
            FontPtr runFont = fontDescription(info, run.bold, run.italic);
            insertAttribute(attributes, pango_attr_font_desc_new(runFont.get()), run);
        }
        // A run whose colour has alpha 0 takes the colour of the whole text.
        const std::uint32_t runColor = run.color >> 24 != 0 ? run.color : color;
        insertAttribute(attributes,
                        pango_attr_foreground_new(channel(runColor, 16), channel(runColor, 8),
                                                  channel(runColor, 0)),
                        run);
        // Pango's foreground attribute carries no alpha, so it needs a second attribute.
        insertAttribute(attributes, pango_attr_foreground_alpha_new(channel(runColor, 24)), run);
        if (run.underline || info.underline) {
            insertAttribute(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run);
        }
    }
    pango_layout_set_attributes(layout, attributes);
    // The layout holds its own reference to the list; this drops ours.
    pango_attr_list_unref(attributes);

    // A line break in the text wins over DT_SINGLELINE. DrawText has already replaced breaks for
    // that style, so this concerns markup and measured text.
    const bool multiLine =
        (style & DT_SINGLELINE) == 0 || rich.utf8.find('\n') != std::string::npos;
    // Bounded so that the renderer's fixed-point units cannot overflow.
    constexpr int kMaxExtent = 1 << 20;
    // The limit of 2^20 pixels times PANGO_SCALE is 2^30, which still fits a 32-bit int. Measuring
    // ignores `rc` and uses `maxWidth`, where 0 means no limit.
    const int width = std::min(forMeasure ? maxWidth : rc.width(), kMaxExtent);
    // Mirrored, the alignment is physical (the layout no longer swaps it per paragraph).
    PangoAlignment alignment = mirrored ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    // Centring takes precedence when both DT_CENTER and DT_RIGHT are set.
    if ((style & DT_CENTER) != 0) {
        alignment = PANGO_ALIGN_CENTER;
    } else if ((style & DT_RIGHT) != 0) {
        alignment = mirrored ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    }
    pango_layout_set_alignment(layout, alignment);
    bool manualAlignment = false;
    // With a width set, Pango wraps or shortens the text and aligns it within that width.
    // Single-line text without an ellipsis gets no width, so it is neither wrapped nor aligned by
    // Pango; its position is worked out below and showText cuts off what sticks out.
    if (width > 0 && (multiLine || (style & DT_END_ELLIPSIS) != 0)) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if ((style & DT_END_ELLIPSIS) != 0) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            if (multiLine && !forMeasure) {
                // The height lets as many lines as fit appear before the ellipsis. Without one,
                // Pango would shorten each paragraph to a single line.
                pango_layout_set_height(layout, std::min(rc.height(), kMaxExtent) * PANGO_SCALE);
            }
        }
    } else {
        manualAlignment = !forMeasure;
    }
    // Measuring needs only the extents, so the origin stays at 0, 0.
    if (forMeasure) {
        return box;
    }

    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    box.x = rc.left;
    if (manualAlignment) {
        PangoAlignment effective = alignment;
        // Repeats by hand the swap Pango makes for right-to-left paragraphs when it aligns text
        // itself, judged by the direction at the first byte. Mirrored layouts skip it because
        // their alignment is already physical.
        if (!mirrored && effective != PANGO_ALIGN_CENTER &&
            pango_layout_get_direction(layout, 0) == PANGO_DIRECTION_RTL) {
            effective = effective == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        }
        if (effective == PANGO_ALIGN_CENTER) {
            // The logical box may not start at the layout's origin, hence the subtraction of
            // logical.x. For text 40 wide with logical.x 0 in a box from 0 to 100, x is 30 when
            // centred and 60 when aligned right.
            box.x = rc.left + (rc.width() - logical.width) / 2.0 - logical.x;
        } else if (effective == PANGO_ALIGN_RIGHT) {
            box.x = rc.right - logical.width - logical.x;
        } else {
            box.x = rc.left - logical.x;
        }
    }
    const int height = logical.y + logical.height;
    box.y = rc.top;
    // Text taller than the box stays at the top, so its beginning is what remains visible.
    // Otherwise a height of 14 in a box of 30 is moved down by 8 when centred vertically.
    if (height < rc.height()) {
        if ((style & DT_BOTTOM) != 0) {
            box.y = rc.bottom - height;
        } else if ((style & DT_VCENTER) != 0) {
            box.y = rc.top + (rc.height() - height) / 2;
        }
    }
    return box;
}

// Where the links of the laid-out text lie, clipped to `clip`.
Canvas::LinkAreas linkAreasOf(const TextBox& box, const RichText& rich, const RECT& clip) {
    Canvas::LinkAreas areas;
    if (rich.linkCount == 0) {
        return areas;
    }
    // Visits each line and every link run that overlaps it, since a wrapped link has a separate
    // area on each of its lines.
    PangoLayoutIter* iter = pango_layout_get_iter(box.layout.get());
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle lineRect;
        pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
        const auto lineStart = static_cast<std::size_t>(line->start_index);
        const auto lineEnd = lineStart + static_cast<std::size_t>(line->length);
        for (const TextRun& run : rich.runs) {
            if (run.link < 0 || run.end <= lineStart || run.begin >= lineEnd) {
                continue;
            }
            // The run is cut to the line, because Pango extends a range that goes past the line's
            // start or end to the edge of the layout, which would make the empty space beside the
            // text part of the link.
            const int from = static_cast<int>(std::max(run.begin, lineStart));
            const int to = static_cast<int>(std::min(run.end, lineEnd));
            int* ranges = nullptr;
            int count = 0;
            // In text of mixed direction one run can split into several visual ranges. They come
            // as pairs of start and end in Pango units, in an array the caller must release with
            // g_free.
            pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
            // Starts are rounded down and ends up, so partly covered pixels count as link: 10.3 to
            // 20.2 becomes 10 to 21.
            for (int i = 0; i < count; ++i) {
                RECT rc{
                    static_cast<int>(std::floor(box.x + ranges[2 * i] / double(PANGO_SCALE))),
                    static_cast<int>(std::floor(box.y + lineRect.y / double(PANGO_SCALE))),
                    static_cast<int>(std::ceil(box.x + ranges[2 * i + 1] / double(PANGO_SCALE))),
                    static_cast<int>(
                        std::ceil(box.y + (lineRect.y + lineRect.height) / double(PANGO_SCALE)))};
                rc = intersect(rc, clip);
                if (rc.empty()) {
                    continue;
                }
                // Runs of one link side by side on a line make one area.
                if (!areas.empty() && areas.back().first == run.link &&
                    areas.back().second.top == rc.top && areas.back().second.right == rc.left) {
                    areas.back().second.right = rc.right;
                } else {
                    // A link on several lines appears here several times under the same index.
                    areas.emplace_back(run.link, rc);
                }
            }
            g_free(ranges);
        }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return areas;
}

void showText(cairo_t* cr, const TextBox& box, const RECT& rc) {
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, rc.width(), rc.height());
    cairo_clip(cr);
    // Pango draws a layout with its top left corner at the current point.
    cairo_move_to(cr, box.x, box.y);
    pango_cairo_show_layout(cr, box.layout.get());
    cairo_restore(cr);
}

// Plain one-line text shows no line breaks.
std::wstring flattenLines(std::wstring text, unsigned style) {
    // Characters are replaced one for one, so the length and indices stay the same; CaretOffsets
    // relies on this. A CR LF pair becomes two spaces.
    if ((style & DT_SINGLELINE) != 0) {
        std::replace(text.begin(), text.end(), L'\n', L' ');
        std::replace(text.begin(), text.end(), L'\r', L' ');
    }
    return text;
}

}  // namespace

bool Canvas::DrawImage(const RECT& rc, const std::wstring& value) {
    if (value.empty()) {
        return false;
    }
    return DrawImage(rc, ParseImageAttribute(value));
}

bool Canvas::DrawImage(const RECT& rc, const ImageAttribute& attribute) {
    // The shared pointer keeps the image alive until the drawing is finished.
    const std::shared_ptr<const DecodedImage> image = ImageCache::Instance().Get(attribute.file);
    if (image == nullptr || cr_ == nullptr) {
        return false;
    }
    const bool mirrored = manager_ != nullptr && manager_->IsLayoutRTL();
    RECT dst = rc;
    if (attribute.dest) {
        const RECT& d = *attribute.dest;
        // `dest` is relative to the top left corner of `rc`; in a right-to-left window the result
        // is then mirrored within `rc`.
        dst = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
        if (mirrored) {
            dst = MirrorRect(dst, rc);
        }
    }
    const RECT bounds{0, 0, image->Width(), image->Height()};
    const RECT src = attribute.source ? intersect(*attribute.source, bounds) : bounds;
    // An image that exists but has nothing to show, with an empty destination or fade 0, still
    // counts as drawn. A source part wholly outside the image returns false.
    if (dst.empty() || src.empty() || attribute.fade == 0) {
        return !src.empty();
    }
    cairo_t* cr = Cairo(cr_);
    cairo_save(cr);
    // The destination may reach beyond `rc`, so drawing is held to it. The clip is set before the
    // flip below and is thus not mirrored.
    cairo_rectangle(cr, rc.left, rc.top, rc.width(), rc.height());
    cairo_clip(cr);
    if (mirrored && attribute.mirror) {
        // Flipped about the middle of its destination.
        cairo_translate(cr, static_cast<double>(dst.left) + dst.right, 0);
        cairo_scale(cr, -1, 1);
    }
    const double alpha = attribute.fade / 255.0;
    // Nine slices: the corners keep their size, the edges stretch along, the middle both ways.
    const RECT& c = attribute.corner;
    // Left and top corners take their size first, and right and bottom get what remains: in a
    // source 10 wide, corners of 8 and 6 become 8 and 2. No slice can get a negative size this
    // way.
    const int cl = std::min(c.left, src.width());
    const int cRight = std::min(c.right, src.width() - cl);
    const int ct = std::min(c.top, src.height());
    const int cb = std::min(c.bottom, src.height() - ct);
    // The same limit applies to the destination. If it is smaller than the corners together, they
    // are squeezed and the middle vanishes: with corners of 8 and 8 in a width of 12, they become
    // 8 and 4.
    const int dl = std::min(cl, dst.width());
    const int dr = std::min(cRight, dst.width() - dl);
    const int dt = std::min(ct, dst.height());
    const int db = std::min(cb, dst.height() - dt);
    // Four cuts bound three slices per axis. A source from 0 to 30 with corners of 5 is cut at 0,
    // 5, 25 and 30; a destination from 100 to 200 at 100, 105, 195 and 200.
    const int sxs[4] = {src.left, src.left + cl, src.right - cRight, src.right};
    const int sys[4] = {src.top, src.top + ct, src.bottom - cb, src.bottom};
    const int dxs[4] = {dst.left, dst.left + dl, dst.right - dr, dst.right};
    const int dys[4] = {dst.top, dst.top + dt, dst.bottom - db, dst.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const bool middle = row == 1 && col == 1;
            if (middle && attribute.hole) {
                continue;
            }
            // Tiling applies to the middle slice only; the edges stretch even when the image is
            // tiled.
            drawSlice(cr, image->Surface(), sxs[col], sys[row], sxs[col + 1] - sxs[col],
                      sys[row + 1] - sys[row], dxs[col], dys[row], dxs[col + 1] - dxs[col],
                      dys[row + 1] - dys[row], alpha, middle && attribute.xtiled,
                      middle && attribute.ytiled);
        }
    }
    cairo_restore(cr);
    return true;
}

void Canvas::DrawText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                      unsigned style) {
    if (cr_ == nullptr || rc.empty() || text.empty()) {
        return;
    }
    const RichText rich = PlainRichText(flattenLines(text, style));
    const TextBox box = layoutText(Cairo(cr_), manager_, rich, font, color, style, rc, false, 0);
    showText(Cairo(cr_), box, rc);
}

void Canvas::DrawMarkupText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                            unsigned style, std::vector<RECT>* linkRects) {
    LinkAreas areas;
    DrawMarkupText(rc, text, font, color, style, areas);
    if (linkRects == nullptr) {
        return;
    }
    // Sized by the number of links in the text, not by the areas found, so a link that is clipped
    // away keeps its index with an empty rectangle.
    linkRects->assign(static_cast<std::size_t>(ParseRichText(text).linkCount), RECT{});
    for (const auto& [index, area] : areas) {
        RECT& merged = (*linkRects)[static_cast<std::size_t>(index)];
        // Unites a link's areas into their bounding box, which can also cover other text: {80, 0,
        // 100, 14} and {0, 14, 30, 28} become {0, 0, 100, 28}. The LinkAreas overload keeps them
        // apart.
        merged =
            merged.empty()
                ? area
                : RECT{std::min(merged.left, area.left), std::min(merged.top, area.top),
                       std::max(merged.right, area.right), std::max(merged.bottom, area.bottom)};
    }
}

void Canvas::DrawMarkupText(const RECT& rc, const std::wstring& text, int font, std::uint32_t color,
                            unsigned style, LinkAreas& areas) {
    // Cleared before the early return, so a reused container holds no areas from an earlier call.
    areas.clear();
    if (rc.empty() || text.empty()) {
        return;
    }
    // Without a surface the text is only laid out, for its link areas.
    const RichText rich = ParseRichText(text);
    const TextBox box = layoutText(cr_ != nullptr ? Cairo(cr_) : measuringContext(), manager_, rich,
                                   font, color, style, rc, false, 0);
    if (cr_ != nullptr) {
        showText(Cairo(cr_), box, rc);
    }
    areas = linkAreasOf(box, rich, rc);
}

namespace {

SIZE measure(void* cr, CPaintManagerUI* manager, const RichText& rich, int font, int maxWidth) {
    if (rich.utf8.empty()) {
        return SIZE{};
    }
    cairo_t* context = cr != nullptr ? static_cast<cairo_t*>(cr) : measuringContext();
    // A positive width wraps the text. Zero or less leaves lines unlimited, though breaks in the
    // text still start new ones.
    const unsigned style = maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    const TextBox box =
        layoutText(context, manager, rich, font, 0, style, RECT{}, true, std::max(0, maxWidth));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(box.layout.get(), nullptr, &logical);
    return SIZE{logical.width, logical.height};
}

}  // namespace

SIZE Canvas::MeasureText(const std::wstring& text, int font, int maxWidth) {
    return measure(cr_, manager_, PlainRichText(text), font, maxWidth);
}

SIZE Canvas::MeasureMarkupText(const std::wstring& text, int font, int maxWidth) {
    return measure(cr_, manager_, ParseRichText(text), font, maxWidth);
}

std::vector<int> Canvas::CaretOffsets(const std::wstring& text, int font) {
    // Returns one offset more than there are characters: entry i is the caret position before
    // character i, and the last is the one after the text.
    const std::wstring flat = flattenLines(text, DT_SINGLELINE);
    std::vector<int> offsets;
    offsets.reserve(flat.size() + 1);
    cairo_t* context = cr_ != nullptr ? Cairo(cr_) : measuringContext();
    const RichText rich = PlainRichText(flat);
    // DT_NOMIRROR lets the text's own content decide its direction, even in a right-to-left
    // window.
    const TextBox box =
        layoutText(context, manager_, rich, font, 0, DT_SINGLELINE | DT_NOMIRROR, RECT{}, true, 0);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(box.layout.get(), nullptr, &logical);
    std::size_t byte = 0;
    for (std::size_t i = 0; i <= flat.size(); ++i) {
        PangoRectangle pos;
        // Gives the leading edge of the character at this byte, which is its right edge in
        // right-to-left text. Offsets therefore need not increase with the index.
        pango_layout_index_to_pos(box.layout.get(), static_cast<int>(byte), &pos);
        offsets.push_back(PANGO_PIXELS(pos.x) - logical.x);
        if (i < flat.size()) {
            // Must advance by as many bytes as the character takes in the laid-out UTF-8, or later
            // positions would land on the wrong characters. For "a€b" the byte index goes 0, 1, 4,
            // 5. Zero and values above 0x10FFFF count as 3 bytes, the length of U+FFFD.
            const auto c = static_cast<std::uint32_t>(flat[i]);
            byte += c == 0                          ? 3
                    : c < 0x80                      ? 1
                    : c < 0x800                     ? 2
                    : (c < 0x10000 || c > 0x10FFFF) ? 3
                                                    : 4;
        }
    }
    return offsets;
}

int Canvas::LineHeight(int font) {
    // Measures fixed text, because an empty string would give a height of 0.
    const SIZE size = measure(cr_, manager_, PlainRichText(L"Ag"), font, 0);
    return size.cy;
}

void Canvas::SetTextLanguage(const std::string& languageTag) {
    // The language is kept in the shared FontMap, so it applies to the later layouts of every
    // canvas, not just this one.
    FontMap::Instance().SetLanguage(languageTag);
}

void Canvas::PushClip(const RECT& rc) {
    if (cr_ == nullptr) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    // Saves the state even for an empty rectangle, so PopClip always has something to restore. The
    // new clip intersects the current one, and a negative size counts as 0, which hides
    // everything.
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, std::max(0, rc.width()), std::max(0, rc.height()));
    cairo_clip(cr);
}

void Canvas::PushRoundClip(const RECT& rc, SIZE round) {
    if (cr_ == nullptr) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    cairo_save(cr);
    // Undone by PopClip, just like a rectangular clip.
    RoundRectPath(cr, rc.left, rc.top, std::max(0, rc.width()), std::max(0, rc.height()), round);
    cairo_clip(cr);
}

void Canvas::PopClip() {
    if (cr_ != nullptr) {
        // Pops are not counted here: one without a matching push puts the Cairo context into an
        // error state, after which it draws nothing more.
        cairo_restore(Cairo(cr_));
    }
}

void Canvas::PushOpacity(int alpha) {
    if (cr_ == nullptr) {
        return;
    }
    // Kept on a stack, so groups can nest and each PopOpacity finds its own value.
    opacity_.push_back(std::clamp(alpha, 0, 255));
    // Drawing now goes to a temporary group that is blended as a whole. Overlapping shapes inside
    // it do not show through each other, as they would if each were drawn translucent.
    cairo_push_group(Cairo(cr_));
}

void Canvas::PopOpacity() {
    if (cr_ == nullptr || opacity_.empty()) {
        return;
    }
    cairo_t* cr = Cairo(cr_);
    // Ending the group also restores the state saved when it began, so clips pushed inside must be
    // popped first. The group is then painted under the clip that was active at PushOpacity.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity_.back() / 255.0);
    opacity_.pop_back();
}

}  // namespace ui
