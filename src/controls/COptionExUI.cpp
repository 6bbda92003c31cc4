/*
 * Paints two details over or instead of the toolkit option's own look, each tied to a name or
 * group and to the selected state. Options outside these cases are painted by the base class
 * alone.
 */
#include "src/controls/COptionExUI.h"

#include "platform/ui/Canvas.h"

namespace {
constexpr int kPillInset = 5;
}

std::wstring COptionExUI::GetClass() const {
    return L"OptionExUI";
}

void* COptionExUI::GetInterface(const std::wstring& name) {
    return name == L"OptionEx" ? this : ui::COptionUI::GetInterface(name);
}

void COptionExUI::DoPaint(ui::Canvas& canvas, const ui::RECT& paintRect) {
    ui::COptionUI::DoPaint(canvas, paintRect);
    const ui::RECT& rc = GetPos();
    if (rc.empty() || GetName() != L"install_setting") {
        return;
    }
    const double t = rc.top;
    // x counts back from the end edge: the right one, the left one in a right-to-left window.
    const bool mirrored = IsMirrored();
    // For an edge pair 0 and 100, a distance of 8 gives x = 92, or x = 8 when mirrored.
    const auto fromEnd = [&rc, mirrored](double dx) {
        return mirrored ? rc.left + dx : rc.right - dx;
    };
    ui::Pen pen;
    pen.color = GetTextColor();
    pen.width = 1.5;
    pen.cap = ui::LineCap::Round;
    pen.join = ui::LineJoin::Round;
    if (IsSelected()) {
        // y grows downwards, so a tip at 6 with arms ending at 11 points up; the other branch
        // swaps the two heights.
        const ui::PointF tip{fromEnd(8), t + 6};
        canvas.DrawLine({fromEnd(13), t + 11}, tip, pen);
        canvas.DrawLine({fromEnd(3), t + 11}, tip, pen);
    } else {
        const ui::PointF tip{fromEnd(8), t + 11};
        canvas.DrawLine({fromEnd(13), t + 6}, tip, pen);
        canvas.DrawLine({fromEnd(3), t + 6}, tip, pen);
    }
}

void COptionExUI::PaintBkColor(ui::Canvas& canvas) {
    if (IsSelected() || GetGroup() != L"image_play_option") {
        ui::COptionUI::PaintBkColor(canvas);
        return;
    }
    // Works on a copy, so the option's own rectangle stays as laid out; a dot 20 wide is filled 10
    // wide.
    ui::RECT pill = GetPos();
    pill.left += kPillInset;
    pill.right -= kPillInset;
    canvas.FillRoundRect(pill, GetBorderRound(), GetBkColor());
}
