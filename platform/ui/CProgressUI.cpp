/*
 * Turns a value within a range into a filled strip and paints it as a colour, a picture or both.
 * The range setters keep min_ <= value_ <= max_, and a changed value repaints. filledPart measures
 * the fill from the bar's start edge; GetFilledRect moves it into window coordinates and mirrors
 * it, while the picture is handed over unmirrored with a flag.
 */
#include "platform/ui/CProgressUI.h"

#include <algorithm>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageAttribute.h"

namespace ui {

std::wstring CProgressUI::GetClass() const {
    return L"ProgressUI";
}

void* CProgressUI::GetInterface(const std::wstring& name) {
    return name == L"Progress" ? this : CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    Invalidate();
}

// Raising the minimum past the maximum drags the maximum along, since std::clamp in SetValue needs
// min_ <= max_. With 0 to 100 and a new minimum of 150, both ends and the value become 150.
void CProgressUI::SetMinValue(int value) {
    min_ = value;
    max_ = std::max(max_, min_);
    SetValue(value_);
}

void CProgressUI::SetMaxValue(int value) {
    max_ = value;
    min_ = std::min(min_, max_);
    SetValue(value_);
}

void CProgressUI::SetValue(int value) {
    value = std::clamp(value, min_, max_);
    if (value != value_) {
        value_ = value;
        Invalidate();
    }
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"hor") {
        SetHorizontal(ParseBool(value));
    } else if (name == L"min") {
        SetMinValue(ParseInt(value));
    } else if (name == L"max") {
        SetMaxValue(ParseInt(value));
    } else if (name == L"value") {
        SetValue(ParseInt(value));
    }
    CLabelUI::SetAttribute(name, value);
}

RECT CProgressUI::filledPart() const {
    const RECT size{0, 0, pos_.width(), pos_.height()};
    // long long keeps the differences and the products below from overflowing int. A bar 200 wide
    // at 25 of 0 to 100 gives 200 * 25 / 100 = 50; an empty range fills nothing.
    const long long range = static_cast<long long>(max_) - min_;
    if (range <= 0) {
        return RECT{0, 0, 0, size.bottom};
    }
    const long long done = static_cast<long long>(value_) - min_;
    if (horizontal_) {
        return RECT{0, 0, static_cast<int>(size.right * done / range), size.bottom};
    }
    // A vertical bar fills upwards, so its top edge moves: height 40 at 25 percent is filled from
    // 30 to 40.
    return RECT{0, size.bottom - static_cast<int>(size.bottom * done / range), size.right,
                size.bottom};
}

RECT CProgressUI::GetFilledRect() const {
    const RECT part = filledPart();
    const RECT rc{pos_.left + part.left, pos_.top + part.top, pos_.left + part.right,
                  pos_.top + part.bottom};
    // A right-to-left bar fills from its right edge.
    return IsMirrored() ? MirrorRect(rc, pos_) : rc;
}

void CProgressUI::PaintStatusImage(Canvas& canvas) {
    const RECT filled = GetFilledRect();
    if (filled.empty()) {
        return;
    }
    const std::uint32_t color = ParseColor(GetAttribute(L"forecolor"));
    if ((color >> 24) != 0) {
        canvas.FillRect(filled, color);
    }
    const std::wstring fore = GetForeImage();
    if (fore.empty()) {
        return;
    }
    // The destination counts from the bar's start, so the canvas mirrors it with the window;
    // the fill's picture grows from that start and is flipped with it.
    ImageAttribute image = ParseImageAttribute(fore);
    const RECT dest = filledPart();
    image.dest = dest;
    image.mirror = true;
    if (HasAttribute(L"isstretchfore") && !ParseBool(GetAttribute(L"isstretchfore")) &&
        !image.source) {
        image.source = dest;
    }
    canvas.DrawImage(pos_, image);
}

}  // namespace ui
