/*
 * Strokes a fixed shape over the toolkit's own painting, chosen by the control's name; under
 * another name the control keeps its base look. The strokes are placed by constant offsets from
 * the edges of its rectangle, so the shape follows the control's size while those margins stay the
 * same.
 */
#include "src/controls/CControlExUI.h"

#include "platform/ui/Canvas.h"

std::wstring CControlExUI::GetClass() const {
    return L"ControlExUI";
}

void* CControlExUI::GetInterface(const std::wstring& name) {
    return name == L"ControlEx" ? this : ui::CControlUI::GetInterface(name);
}

void CControlExUI::DoPaint(ui::Canvas& canvas, const ui::RECT& paintRect) {
    ui::CControlUI::DoPaint(canvas, paintRect);
    const ui::RECT& rc = GetPos();
    if (rc.empty()) {
        return;
    }
    const double l = rc.left;
    const double t = rc.top;
    const double r = rc.right;
    const double b = rc.bottom;
    ui::Pen pen;
    pen.color = GetBorderColor();
    pen.width = 6;
    pen.cap = ui::LineCap::Square;
    if (GetName() == L"logo_install_ok") {
        pen.join = ui::LineJoin::MiterClipped;
        // Both strokes end in this point, which closes the bend. In a 100 by 100 control at the
        // origin it is (38, 72.92).
        const ui::PointF corner{l + 38, b - 27.08};
        canvas.DrawLine({l + 25, t + 42}, corner, pen);
        canvas.DrawLine({r - 23.5, t + 26.5}, corner, pen);
    } else if (GetName() == L"logo_install_fail") {
        canvas.DrawLine({l + 25.83, t + 25.83}, {r - 25.83, b - 25.83}, pen);
        canvas.DrawLine({r - 25.83, t + 25.83}, {l + 25.83, b - 25.83}, pen);
    }
}
