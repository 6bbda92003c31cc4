#include "tools/bl-skinart/SkinPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>
#include <utility>

namespace skinart {
namespace {

constexpr double kPi = std::numbers::pi;

// The brand palette: the product green and the neutrals the layouts use around it.
const Rgb kGreen = Hex(0x8BD06B);
const Rgb kGreenLight = Hex(0xA6DE88);
const Rgb kGreenDark = Hex(0x68B548);
const Rgb kGreenPale = Hex(0xEEF8E8);
const Rgb kInk = Hex(0x3A4450);
const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kRed = Hex(0xF25C54);
const Rgb kAmber = Hex(0xFFA940);
const Rgb kYellow = Hex(0xFFD84D);
const Rgb kBlue = Hex(0x5AA9F0);
const Rgb kSky = Hex(0xDCEBFB);

// The product mark: a green rounded tile with the four corner brackets of a snipping frame
// around a lens dot. `size` is the tile's edge.
void DrawMark(const ArtCanvas& c, double x, double y, double size) {
    cairo_t* cr = c.cr();
    c.RoundedRect(x, y, size, size, size * 0.24);
    c.FillVertical(y, y + size, kGreenLight, kGreenDark);
    // A faint sheen over the upper half gives the tile some depth.
    c.RoundedRect(x, y, size, size * 0.5, size * 0.24);
    c.Color(kWhite, 0.10);
    cairo_fill(cr);

    const double inset = size * 0.23;
    const double arm = size * 0.17;
    const double lo = inset;
    const double hi = size - inset;
    cairo_set_line_width(cr, size * 0.075);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    c.Color(kWhite);
    const double corners[4][4] = {
        {lo, lo, 1, 1}, {hi, lo, -1, 1}, {lo, hi, 1, -1}, {hi, hi, -1, -1}};
    for (const auto& k : corners) {
        cairo_move_to(cr, x + k[0], y + k[1] + k[3] * arm);
        cairo_line_to(cr, x + k[0], y + k[1]);
        cairo_line_to(cr, x + k[0] + k[2] * arm, y + k[1]);
        cairo_stroke(cr);
    }
    c.FillCircle(x + size / 2, y + size / 2, size * 0.12, kWhite);
    c.FillCircle(x + size / 2, y + size / 2, size * 0.055, kGreenDark);
}

// A small landscape (sky, sun, two hills) inside a rectangle: the "picture" being snipped.
void DrawScene(const ArtCanvas& c, double x, double y, double w, double h, double radius) {
    cairo_t* cr = c.cr();
    cairo_save(cr);
    c.RoundedRect(x, y, w, h, radius);
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, w, h);
    c.FillVertical(y, y + h, Hex(0xCFE4FA), Hex(0xF4F9FF));
    c.FillCircle(x + w * 0.74, y + h * 0.30, h * 0.13, kYellow);
    cairo_move_to(cr, x - 2, y + h);
    cairo_line_to(cr, x + w * 0.32, y + h * 0.42);
    cairo_line_to(cr, x + w * 0.62, y + h);
    cairo_close_path(cr);
    c.Color(kGreenDark);
    cairo_fill(cr);
    cairo_move_to(cr, x + w * 0.36, y + h);
    cairo_line_to(cr, x + w * 0.66, y + h * 0.55);
    cairo_line_to(cr, x + w + 2, y + h);
    cairo_close_path(cr);
    c.Color(kGreen);
    cairo_fill(cr);
    cairo_restore(cr);
}

// The banners' shared backdrop: a pale green wash with soft circles. The top 92 pixels stay
// calm because the caption is drawn there.
void DrawBannerBackdrop(const ArtCanvas& c, double ax, double ay, double bx, double by) {
    cairo_t* cr = c.cr();
    cairo_rectangle(cr, 0, 0, c.width(), c.height());
    c.FillVertical(0, c.height(), kWhite, kGreenPale);
    c.FillCircle(ax, ay, 96, kGreen, 0.10);
    c.FillCircle(bx, by, 74, kGreen, 0.08);
    const double sparkles[][3] = {{58, 128, 3},   {596, 236, 4}, {612, 112, 2.5},
                                  {36, 214, 2.5}, {172, 262, 2}, {470, 272, 2.5}};
    for (const auto& s : sparkles) {
        c.FillCircle(s[0], s[1], s[2], kGreen, 0.45);
    }
}

// A round white badge with a shadow, for the side icons of the banners.
void DrawBadge(const ArtCanvas& c, double cx, double cy, double radius) {
    c.Shadow(cx - radius, cy - radius, 2 * radius, 2 * radius, radius, 1.2);
    c.FillCircle(cx, cy, radius, kWhite);
}

void DrawTick(const ArtCanvas& c, double cx, double cy, double s, double width, Rgb color) {
    cairo_t* cr = c.cr();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, width);
    c.Color(color);
    cairo_move_to(cr, cx - s * 0.45, cy + s * 0.02);
    cairo_line_to(cr, cx - s * 0.12, cy + s * 0.34);
    cairo_line_to(cr, cx + s * 0.48, cy - s * 0.30);
    cairo_stroke(cr);
}

void DrawArrowHead(const ArtCanvas& c, double x, double y, double angle, double size, Rgb color) {
    cairo_t* cr = c.cr();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, -size, -size * 0.6);
    cairo_line_to(cr, -size * 0.75, 0);
    cairo_line_to(cr, -size, size * 0.6);
    cairo_close_path(cr);
    c.Color(color);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Banner 1: choose any part of the screen. A monitor dimmed around a bright selection with a
// dashed frame, handles and a crosshair; scissors beside it and the cut-out floating off.
void PaintBannerCapture(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    DrawBannerBackdrop(c, 78, 248, 590, 120);

    // Monitor.
    c.Shadow(200, 98, 250, 156, 12);
    c.FillRoundedRect(200, 98, 250, 156, 12, kInk);
    c.RoundedRect(209, 107, 232, 132, 5);
    c.FillVertical(107, 239, Hex(0xEEF5FD), Hex(0xDDE9F7));
    cairo_rectangle(cr, 313, 254, 24, 10);
    c.Color(Hex(0x56616E));
    cairo_fill(cr);
    c.FillRoundedRect(283, 262, 84, 8, 4, kInk);

    // Two windows on the screen: a photo and a document.
    c.FillRoundedRect(218, 116, 124, 84, 4, kWhite);
    c.FillRoundedRect(218, 116, 124, 12, 4, Hex(0xC9D8EA));
    DrawScene(c, 224, 133, 112, 61, 3);
    c.FillRoundedRect(318, 156, 114, 76, 4, kWhite);
    c.FillRoundedRect(318, 156, 114, 12, 4, Hex(0xC9D8EA));
    const double lines[][2] = {{176, 92}, {188, 80}, {200, 96}, {212, 64}};
    for (const auto& l : lines) {
        c.FillRoundedRect(328, l[0], l[1], 6, 3, Hex(0xD3DAE3));
    }

    // Everything outside the selection is dimmed.
    const double sx = 262, sy = 128, sw = 124, sh = 80;
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    c.RoundedRect(209, 107, 232, 132, 5);
    cairo_rectangle(cr, sx, sy, sw, sh);
    c.Color(Hex(0x1B2430), 0.32);
    cairo_fill(cr);
    cairo_restore(cr);

    // Selection frame and handles.
    const double dash[] = {6, 4};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, sx, sy, sw, sh);
    cairo_set_line_width(cr, 2);
    c.Color(kGreen);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    const double handles[][2] = {{sx, sy},           {sx + sw, sy},     {sx, sy + sh},
                                 {sx + sw, sy + sh}, {sx + sw / 2, sy}, {sx + sw / 2, sy + sh}};
    for (const auto& h : handles) {
        c.FillCircle(h[0], h[1], 4.5, kWhite);
        cairo_arc(cr, h[0], h[1], 4.5, 0, 2 * kPi);
        cairo_set_line_width(cr, 2);
        c.Color(kGreenDark);
        cairo_stroke(cr);
    }

    // Crosshair at the corner being dragged.
    const double hx = sx + sw + 14, hy = sy + sh + 14;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const auto& [width, color] : {std::pair{5.0, kWhite}, std::pair{2.0, kInk}}) {
        c.Line(hx - 10, hy, hx + 10, hy, width, color);
        c.Line(hx, hy - 10, hx, hy + 10, width, color);
    }

    // Scissors in a badge on the left.
    DrawBadge(c, 118, 172, 40);
    cairo_set_line_width(cr, 4);
    c.Color(kGreenDark);
    cairo_move_to(cr, 106, 184);
    cairo_line_to(cr, 132, 146);
    cairo_move_to(cr, 130, 184);
    cairo_line_to(cr, 104, 146);
    cairo_stroke(cr);
    for (const double ringX : {102.0, 134.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, ringX, 192, 8, 0, 2 * kPi);
        cairo_set_line_width(cr, 4);
        c.Color(kGreen);
        cairo_stroke(cr);
    }
    c.FillCircle(118, 167, 3, kInk);

    // The cut-out piece drifting to the right.
    cairo_save(cr);
    cairo_translate(cr, 536, 176);
    cairo_rotate(cr, 8 * kPi / 180);
    c.Shadow(-50, -36, 100, 72, 8, 1.4);
    c.FillRoundedRect(-50, -36, 100, 72, 8, kWhite);
    DrawScene(c, -44, -30, 88, 60, 5);
    c.RoundedRect(-50, -36, 100, 72, 8);
    cairo_set_line_width(cr, 2.5);
    c.Color(kGreen);
    cairo_stroke(cr);
    cairo_restore(cr);
    const double trail[][2] = {{420, 200}, {444, 196}, {466, 190}};
    for (const auto& t : trail) {
        c.FillCircle(t[0], t[1], 2.5, kGreen, 0.8);
    }
}

// Banner 2: mark up what you caught. A snip in an editor card with a box, an arrow and a
// highlighter stroke on it; a colour palette on the left and a pencil on the right.
void PaintBannerAnnotate(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    DrawBannerBackdrop(c, 600, 250, 70, 118);

    // Editor card with its tool strip.
    c.Shadow(184, 100, 282, 166, 14, 1.3);
    c.FillRoundedRect(184, 100, 282, 166, 14, kWhite);
    c.FillRoundedRect(184, 100, 282, 30, 14, Hex(0xF3F5F7));
    cairo_rectangle(cr, 184, 118, 282, 12);
    c.Color(Hex(0xF3F5F7));
    cairo_fill(cr);
    for (int i = 0; i < 6; ++i) {
        const double x = 204 + i * 22;
        c.FillRoundedRect(x - 7, 108, 14, 14, 4, i == 1 ? kGreen : Hex(0xD5DBE2));
    }
    DrawScene(c, 198, 138, 254, 116, 8);

    // A red box around the sun and an arrow pointing at it.
    const Rgb mark = kRed;
    c.RoundedRect(364, 148, 56, 44, 6);
    cairo_set_line_width(cr, 3);
    c.Color(mark);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 262, 226);
    cairo_curve_to(cr, 290, 186, 320, 172, 354, 172);
    cairo_set_line_width(cr, 3.5);
    c.Color(mark);
    cairo_stroke(cr);
    DrawArrowHead(c, 362, 172, 0, 14, mark);

    // A highlighter stroke along the bottom.
    c.Line(222, 240, 330, 240, 11, kYellow, 0.75);

    // Colour palette on the left, the green one chosen.
    c.Shadow(96, 118, 48, 144, 24, 1.0);
    c.FillRoundedRect(96, 118, 48, 144, 24, kWhite);
    const Rgb swatches[] = {kRed, kYellow, kBlue, kGreen};
    for (int i = 0; i < 4; ++i) {
        const double cy = 140 + i * 33;
        if (i == 3) {
            cairo_arc(cr, 120, cy, 13, 0, 2 * kPi);
            cairo_set_line_width(cr, 2);
            c.Color(kGreenDark);
            cairo_stroke(cr);
        }
        c.FillCircle(120, cy, 9, swatches[i]);
    }

    // Pencil on the right, writing towards the card.
    cairo_save(cr);
    cairo_translate(cr, 520, 196);
    cairo_rotate(cr, -40 * kPi / 180);
    c.Shadow(-46, -10, 96, 20, 6, 1.0);
    c.FillRoundedRect(-34, -10, 84, 20, 5, Hex(0xFFB74D));
    cairo_rectangle(cr, -34, -10, 84, 7);
    c.Color(Hex(0xFFCC80));
    cairo_fill(cr);
    c.FillRoundedRect(40, -10, 14, 20, 4, Hex(0xF28B82));
    cairo_rectangle(cr, 34, -10, 10, 20);
    c.Color(Hex(0xB0BEC5));
    cairo_fill(cr);
    cairo_move_to(cr, -34, -10);
    cairo_line_to(cr, -56, 0);
    cairo_line_to(cr, -34, 10);
    cairo_close_path(cr);
    c.Color(Hex(0xF6DDB4));
    cairo_fill(cr);
    cairo_move_to(cr, -48, -3.6);
    cairo_line_to(cr, -56, 0);
    cairo_line_to(cr, -48, 3.6);
    cairo_close_path(cr);
    c.Color(kInk);
    cairo_fill(cr);
    cairo_restore(cr);
}

void DrawFolder(const ArtCanvas& c, double cx, double cy) {
    c.FillRoundedRect(cx - 20, cy - 15, 18, 10, 3, Hex(0xF5A524));
    c.FillRoundedRect(cx - 20, cy - 10, 40, 27, 4, Hex(0xF5A524));
    c.FillRoundedRect(cx - 20, cy - 4, 40, 21, 4, Hex(0xFFCB57));
}

void DrawCloud(const ArtCanvas& c, double cx, double cy) {
    cairo_t* cr = c.cr();
    const double puffs[][3] = {{-10, 3, 11}, {4, -4, 14}, {14, 5, 9}};
    for (const auto& p : puffs) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + p[0], cy + p[1], p[2], 0, 2 * kPi);
    }
    c.RoundedRect(cx - 21, cy + 2, 44, 12, 6);
    c.Color(kBlue);
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    c.Line(cx + 1, cy + 10, cx + 1, cy - 6, 3, kWhite);
    cairo_move_to(cr, cx - 5, cy);
    cairo_line_to(cr, cx + 1, cy - 6);
    cairo_line_to(cr, cx + 7, cy);
    cairo_set_line_width(cr, 3);
    c.Color(kWhite);
    cairo_stroke(cr);
}

void DrawClipboard(const ArtCanvas& c, double cx, double cy) {
    c.FillRoundedRect(cx - 16, cy - 19, 32, 40, 5, Hex(0xA1887F));
    c.FillRoundedRect(cx - 12, cy - 13, 24, 30, 3, kWhite);
    c.FillRoundedRect(cx - 8, cy - 23, 16, 9, 3, Hex(0x90A4AE));
    DrawTick(c, cx, cy + 2, 14, 3, kGreenDark);
}

// A dashed curve with an arrow head, from (x1, y1) to (x2, y2) bending through (mx, my).
void DrawFlow(const ArtCanvas& c, double x1, double y1, double mx, double my, double x2,
              double y2) {
    cairo_t* cr = c.cr();
    const double dash[] = {5, 5};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x1, y1);
    cairo_curve_to(cr, mx, my, mx, my, x2, y2);
    cairo_set_line_width(cr, 2.5);
    c.Color(kGreen);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    DrawArrowHead(c, x2, y2, std::atan2(y2 - my, x2 - mx), 10, kGreen);
}

// Banner 3: keep and share it. The finished snip with a tick, sent to a folder, the cloud and
// the clipboard.
void PaintBannerShare(const ArtCanvas& c) {
    DrawBannerBackdrop(c, 320, 300, 610, 250);

    // The finished snip in the middle.
    c.Shadow(255, 116, 140, 100, 10, 1.5);
    c.FillRoundedRect(255, 116, 140, 100, 10, kWhite);
    DrawScene(c, 263, 124, 124, 84, 6);
    c.RoundedRect(255, 116, 140, 100, 10);
    cairo_set_line_width(c.cr(), 2.5);
    c.Color(kGreen);
    cairo_stroke(c.cr());
    c.FillCircle(393, 118, 16, kWhite);
    c.FillCircle(393, 118, 13, kGreen);
    DrawTick(c, 393, 118, 14, 3, kWhite);

    // Where it goes.
    DrawFlow(c, 250, 176, 210, 200, 170, 194);
    DrawFlow(c, 404, 150, 440, 130, 468, 136);
    DrawFlow(c, 400, 196, 440, 226, 468, 230);
    DrawBadge(c, 128, 190, 38);
    DrawFolder(c, 128, 190);
    DrawBadge(c, 508, 134, 34);
    DrawCloud(c, 507, 136);
    DrawBadge(c, 508, 232, 34);
    DrawClipboard(c, 508, 233);
}

// One frame of the start window's running logo: the mark breathing gently inside a ring on
// which a bright arc travels once round in 21 frames.
void PaintRunningFrame(const ArtCanvas& c, int frame) {
    cairo_t* cr = c.cr();
    constexpr int kFrames = 21;
    const double phase = 2 * kPi * frame / kFrames;
    const double cx = c.width() / 2.0, cy = c.height() / 2.0;

    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 44, 0, 2 * kPi);
    cairo_set_line_width(cr, 4);
    c.Color(kGreen, 0.18);
    cairo_stroke(cr);

    // The arc's head is solid and its tail fades out over 110 degrees.
    constexpr int kTail = 22;
    const double head = -kPi / 2 + phase;
    const double span = 110 * kPi / 180;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < kTail; ++i) {
        const double a0 = head - span * (i + 1) / kTail;
        const double a1 = head - span * i / kTail + 0.004;
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, 44, a0, a1);
        c.Color(kGreen, 1.0 - static_cast<double>(i) / kTail);
        cairo_stroke(cr);
    }
    c.FillCircle(cx + 44 * std::cos(head), cy + 44 * std::sin(head), 3.0, kGreen);

    const double size = 58 * (1.0 + 0.035 * std::sin(phase));
    DrawMark(c, cx - size / 2, cy - size / 2, size);
}

// The start window's background: a white card with rounded corners on a transparent field, a
// soft glow where the running logo sits and three waiting dots.
void PaintWaitCard(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    c.Shadow(8, 6, 304, 304, 18, 2.0);
    c.RoundedRect(8, 6, 304, 304, 18);
    c.FillVertical(6, 310, Hex(0xF4FBF0), kWhite);
    cairo_pattern_t* glow = cairo_pattern_create_radial(160, 130, 8, 160, 130, 96);
    cairo_pattern_add_color_stop_rgba(glow, 0, kGreen.r, kGreen.g, kGreen.b, 0.22);
    cairo_pattern_add_color_stop_rgba(glow, 1, kGreen.r, kGreen.g, kGreen.b, 0.0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, 160, 130, 96, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    const double alphas[] = {0.35, 0.65, 1.0};
    for (int i = 0; i < 3; ++i) {
        c.FillCircle(146 + i * 14, 282, 3.5, kGreen, alphas[i]);
    }
}

// Message icons: an exclamation mark on a round amber disc (warnings) or a red triangle
// (refusals).
void DrawExclamationMark(const ArtCanvas& c, double cx, double top, double height) {
    c.FillRoundedRect(cx - 2.1, top, 4.2, height * 0.62, 2.1, kWhite);
    c.FillCircle(cx, top + height * 0.86, 2.5, kWhite);
}

void PaintMessageWarn(const ArtCanvas& c) {
    c.FillCircle(20, 20, 19, kAmber);
    DrawExclamationMark(c, 20, 9, 23);
}

void PaintMessageExclamation(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    cairo_move_to(cr, 20, 3);
    cairo_line_to(cr, 38, 35);
    cairo_line_to(cr, 2, 35);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    c.Color(kRed);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    DrawExclamationMark(c, 20, 13, 21);
}

// Title-bar buttons. The state changes the disc behind the glyph; `scale` 1 is the 40 x 40
// main-window button, 0.5 the 20 x 20 one of the smaller windows.
enum class Glyph { Minimise, Close };
enum class State { Normal, Hot, Pushed };

void PaintTitleButton(const ArtCanvas& c, Glyph glyph, State state) {
    cairo_t* cr = c.cr();
    const double s = c.width() / 40.0;
    const bool close = glyph == Glyph::Close;
    Rgb ink = Hex(0x8A8F96);
    if (state != State::Normal) {
        const Rgb disc = close ? (state == State::Hot ? Hex(0xFDE4E2) : Hex(0xF8CBC7))
                               : (state == State::Hot ? Hex(0xEEF0F2) : Hex(0xDDE1E5));
        c.FillCircle(20 * s, 20 * s, 16 * s, disc);
        ink = close ? Hex(0xE5534B) : Hex(0x4A525C);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double width = std::max(1.4, 1.8 * s);
    if (close) {
        c.Line(14.5 * s, 14.5 * s, 25.5 * s, 25.5 * s, width, ink);
        c.Line(25.5 * s, 14.5 * s, 14.5 * s, 25.5 * s, width, ink);
    } else {
        c.Line(14 * s, 20 * s, 26 * s, 20 * s, width, ink);
    }
}

void PaintCheckBox(const ArtCanvas& c, bool checked, bool hot) {
    cairo_t* cr = c.cr();
    if (checked) {
        c.FillRoundedRect(0, 0, 16, 16, 4, hot ? kGreenDark : kGreen);
        DrawTick(c, 8, 8, 10, 1.9, kWhite);
        return;
    }
    c.FillRoundedRect(0.5, 0.5, 15, 15, 3.5, kWhite);
    c.RoundedRect(0.5, 0.5, 15, 15, 3.5);
    cairo_set_line_width(cr, 1);
    c.Color(hot ? kGreen : Hex(0xBDC3C9));
    cairo_stroke(cr);
}

void PaintProgressFore(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, c.width(), 0);
    cairo_pattern_add_color_stop_rgb(pattern, 0, kGreenDark.r, kGreenDark.g, kGreenDark.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1, kGreenLight.r, kGreenLight.g, kGreenLight.b);
    c.RoundedRect(0, 0, c.width(), c.height(), c.height() / 2.0);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

// The light that sweeps along the filled part of the bar: clear at both ends, bright inside.
void PaintProgressMove(const ArtCanvas& c) {
    cairo_t* cr = c.cr();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, c.width(), 0);
    cairo_pattern_add_color_stop_rgba(pattern, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(pattern, 0.6, 1, 1, 1, 0.7);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 1, 1, 1, 0);
    cairo_rectangle(cr, 0, 0, c.width(), c.height());
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

// The language box: a rounded white field with a chevron on the right.
void PaintCombo(const ArtCanvas& c, bool hot) {
    cairo_t* cr = c.cr();
    const double w = c.width(), h = c.height();
    c.FillRoundedRect(0.5, 0.5, w - 1, h - 1, 5, kWhite);
    c.RoundedRect(0.5, 0.5, w - 1, h - 1, 5);
    cairo_set_line_width(cr, 1);
    c.Color(hot ? kGreen : Hex(0xD4D9DE));
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, w - 20, h / 2 - 2.5);
    cairo_line_to(cr, w - 15, h / 2 + 2.5);
    cairo_line_to(cr, w - 10, h / 2 - 2.5);
    cairo_set_line_width(cr, 1.5);
    c.Color(hot ? kGreenDark : Hex(0x8A8F96));
    cairo_stroke(cr);
}

// Pill buttons. The primary (green) one draws its normal state from its background colour and
// rounding in the layout, so only its other states are pictures; the secondary one is white
// with a hairline border.
enum class Pill { Primary, Secondary };

void PaintPillButton(const ArtCanvas& c, Pill pill, State state, bool disabled) {
    cairo_t* cr = c.cr();
    const double w = c.width(), h = c.height();
    if (pill == Pill::Primary) {
        const Rgb fill = disabled                 ? Hex(0xC6E7B6)
                         : state == State::Hot    ? Hex(0x7CC65A)
                         : state == State::Pushed ? Hex(0x68B548)
                                                  : kGreen;
        c.FillRoundedRect(0, 0, w, h, h / 2, fill);
        return;
    }
    const Rgb fill = state == State::Pushed ? Hex(0xE6F4DE)
                     : state == State::Hot  ? Hex(0xF5FBF1)
                                            : kWhite;
    const Rgb edge = state == State::Normal ? Hex(0xD4D9DE) : kGreen;
    c.FillRoundedRect(0.5, 0.5, w - 1, h - 1, (h - 1) / 2, fill);
    c.RoundedRect(0.5, 0.5, w - 1, h - 1, (h - 1) / 2);
    cairo_set_line_width(cr, 1);
    c.Color(edge);
    cairo_stroke(cr);
}

void PaintScrollThumb(const ArtCanvas& c, bool hot) {
    c.FillRoundedRect(0, 0, c.width(), c.height(), c.width() / 2.0,
                      hot ? Hex(0xA9B0B7) : Hex(0xCDD2D7));
}

void PaintLogo(const ArtCanvas& c) {
    DrawMark(c, 0, 0, c.width());
}

// The window icon keeps a small margin so the tile's corners are not cut by icon masks.
void PaintIcon(const ArtCanvas& c) {
    const double margin = c.width() / 16.0;
    DrawMark(c, margin, margin, c.width() - 2 * margin);
}

std::string FrameName(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "skin/gif/bg%02d.png", frame);
    return name;
}

}  // namespace

std::vector<SkinPicture> AllSkinPictures() {
    std::vector<SkinPicture> pictures = {
        {"icon.png", 128, 128, PaintIcon},
        {"skin/logo.png", 84, 84, PaintLogo},
        {"skin/anima/1.png", 650, 300, PaintBannerCapture},
        {"skin/anima/2.png", 650, 300, PaintBannerAnnotate},
        {"skin/anima/3.png", 650, 300, PaintBannerShare},
        {"skin/gif/wait.png", 320, 320, PaintWaitCard},
        {"skin/message_warn.png", 40, 40, PaintMessageWarn},
        {"skin/message_exclamation.png", 40, 40, PaintMessageExclamation},
        {"skin/check_off.png", 16, 16, [](const ArtCanvas& c) { PaintCheckBox(c, false, false); }},
        {"skin/check_off_hot.png", 16, 16,
         [](const ArtCanvas& c) { PaintCheckBox(c, false, true); }},
        {"skin/check_on.png", 16, 16, [](const ArtCanvas& c) { PaintCheckBox(c, true, false); }},
        {"skin/check_on_hot.png", 16, 16, [](const ArtCanvas& c) { PaintCheckBox(c, true, true); }},
        {"skin/progress_fore.png", 602, 6, PaintProgressFore},
        {"skin/progress_move.png", 120, 6, PaintProgressMove},
        {"skin/combo.png", 200, 28, [](const ArtCanvas& c) { PaintCombo(c, false); }},
        {"skin/combo_hot.png", 200, 28, [](const ArtCanvas& c) { PaintCombo(c, true); }},
        {"skin/scroll_thumb.png", 6, 40, [](const ArtCanvas& c) { PaintScrollThumb(c, false); }},
        {"skin/scroll_thumb_hot.png", 6, 40, [](const ArtCanvas& c) { PaintScrollThumb(c, true); }},
    };
    const struct {
        const char* name;
        Glyph glyph;
    } buttons[] = {{"min", Glyph::Minimise}, {"close", Glyph::Close}};
    const struct {
        const char* suffix;
        State state;
    } states[] = {{"", State::Normal}, {"_hot", State::Hot}, {"_pushed", State::Pushed}};
    for (const auto& button : buttons) {
        for (const auto& state : states) {
            for (const auto& [size, infix] : {std::pair{40, ""}, std::pair{20, "_small"}}) {
                const Glyph glyph = button.glyph;
                const State s = state.state;
                pictures.push_back(
                    {std::string("skin/btn_") + button.name + infix + state.suffix + ".png", size,
                     size, [glyph, s](const ArtCanvas& c) { PaintTitleButton(c, glyph, s); }});
            }
        }
    }
    // Primary buttons: 260 x 52 on the main window, 110 x 34 in the message box.
    for (const auto& [size, infix] :
         {std::pair{std::pair{260, 52}, ""}, std::pair{std::pair{110, 34}, "_small"}}) {
        const auto [w, h] = size;
        for (const auto& [suffix, state, disabled] :
             {std::tuple{"_hot", State::Hot, false}, std::tuple{"_pushed", State::Pushed, false},
              std::tuple{"_disabled", State::Normal, true}}) {
            const State s = state;
            const bool off = disabled;
            pictures.push_back(
                {std::string("skin/btn_primary") + infix + suffix + ".png", w, h,
                 [s, off](const ArtCanvas& c) { PaintPillButton(c, Pill::Primary, s, off); }});
        }
    }
    // Secondary buttons: "Cancel" in the message box (110 x 34), "Browse" (90 x 30).
    for (const auto& [size, infix] :
         {std::pair{std::pair{110, 34}, "_small"}, std::pair{std::pair{90, 30}, "_browse"}}) {
        const auto [w, h] = size;
        for (const auto& state : states) {
            const State s = state.state;
            pictures.push_back(
                {std::string("skin/btn_secondary") + infix + state.suffix + ".png", w, h,
                 [s](const ArtCanvas& c) { PaintPillButton(c, Pill::Secondary, s, false); }});
        }
    }
    for (int frame = 0; frame <= 20; ++frame) {
        pictures.push_back({FrameName(frame), 100, 100,
                            [frame](const ArtCanvas& c) { PaintRunningFrame(c, frame); }});
    }
    return pictures;
}

}  // namespace skinart
