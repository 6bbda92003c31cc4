/*
 * Paints a moving highlight over the filled part of a progress bar. Timer and painting share
 * moveRect_: a timer tick only shifts its left or top edge and asks for a repaint, and
 * PaintStatusImage then fits the rectangle to the current fill, restarts it or draws it. The first
 * paint with a value off the minimum measures the picture and starts the timer.
 */
#include "src/controls/CProgressExUI.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageInfo.h"

namespace {

// a * b / c rounded to the nearest integer, 64-bit in between; -1 for a division by zero.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c > 0 ? c : -c) / 2;
    // The sign is taken off before the division, so halves round away from zero: -3 * 1 / 2
    // becomes (3 + 1) / 2 = 2 and returns -2.
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::wstring CProgressExUI::GetClass() const {
    return L"ProgressExUI";
}

void* CProgressExUI::GetInterface(const std::wstring& name) {
    return name == L"ProgressEx" ? this : ui::CProgressUI::GetInterface(name);
}

void CProgressExUI::SetMoveForeImage(const std::wstring& image) {
    moveForeImage_ = image;
    // Makes the next paint measure the new picture instead of using the old one's size.
    imageLoaded_ = false;
    Invalidate();
}

void CProgressExUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"moveforeimage") {
        SetMoveForeImage(value);
    }
    ui::CProgressUI::SetAttribute(name, value);
}

void CProgressExUI::PaintStatusImage(ui::Canvas& canvas) {
    ui::CProgressUI::PaintStatusImage(canvas);
    const int min = GetMinValue();
    const int max = GetMaxValue();
    const int value = GetValue();
    if (value == min || moveForeImage_.empty() || GetManager() == nullptr) {
        return;
    }
    // A picture whose size cannot be had leaves the flag unset, so each later paint tries again.
    if (!imageLoaded_) {
        const auto size = ui::GetSkinImageSize(moveForeImage_);
        if (!size) {
            return;
        }
        imageLoaded_ = true;
        imageSize_ = *size;
        SetTimer(kSweepTimerId, kSweepPeriodMs);
    }
    if (value == max) {
        // The emptied rectangle makes a later run start from the beginning of the fill.
        moveRect_ = {};
        KillTimer(kSweepTimerId);
        imageLoaded_ = false;
        return;
    }

    const int width = GetWidth();
    const int height = GetHeight();
    ui::RECT filled;
    if (IsHorizontal()) {
        // With a range of 0 to 100, value 25 and width 400, the fill is 0 to 100; at scale 200 it
        // becomes 0 to 50 below.
        filled = {0, 0, (value - min) * width / (max - min), height};
    } else {
        // A vertical bar fills from the bottom: height 200 at a quarter gives a top of 150.
        filled = {0, height - (value - min) * height / (max - min), width, height};
    }
    const int scale = std::max(GetManager()->GetScale(), 1);
    filled = {MulDiv(filled.left, 100, scale), MulDiv(filled.top, 100, scale),
              MulDiv(filled.right, 100, scale), MulDiv(filled.bottom, 100, scale)};

    if (moveRect_.right - moveRect_.left <= 0) {
        moveRect_.left = filled.left;
        moveRect_.top = filled.top;
    }
    moveRect_.right = std::min(filled.right, moveRect_.left + imageSize_.cx);
    moveRect_.bottom = std::min(filled.bottom, moveRect_.top + imageSize_.cy);

    const int shownWidth = moveRect_.right - moveRect_.left;
    const int shownHeight = moveRect_.bottom - moveRect_.top;
    // At least half of the picture must still fit. With a picture 60 wide and a fill of 0 to 100,
    // left = 70 shows 30 and is drawn; left = 71 shows 29, so the sweep goes back to 0 and this
    // paint draws none.
    const bool heightFits = 2 * shownHeight >= imageSize_.cy;
    const bool fits = IsHorizontal() ? heightFits && 2 * shownWidth >= imageSize_.cx : heightFits;
    if (!fits) {
        moveRect_.left = filled.left;
        moveRect_.top = filled.top;
        return;
    }
    const std::wstring image =
        L"file='" + ui::ImageFileOf(moveForeImage_) + L"' dest='" +
        std::to_wstring(moveRect_.left) + L"," + std::to_wstring(moveRect_.top) + L"," +
        std::to_wstring(moveRect_.right) + L"," + std::to_wstring(moveRect_.bottom) +
        L"' source='0,0," + std::to_wstring(std::min(imageSize_.cx, shownWidth)) + L"," +
        std::to_wstring(std::min(imageSize_.cy, shownHeight)) + L"' mirror='true'";
    canvas.DrawImage(GetPos(), image);
}

void CProgressExUI::DoEvent(ui::TEventUI& event) {
    if (event.Type == ui::UIEVENT_TIMER && event.wParam == kSweepTimerId) {
        const int range = GetMaxValue() - GetMinValue();
        if (range > 0) {
            // The sweep speeds up with progress: at 50 of 100 it moves 10 per tick, and never less
            // than 1, so it cannot stall.
            const int step = std::max(GetValue() * 20 / range, 1);
            if (IsHorizontal()) {
                moveRect_.left += step;
            } else {
                moveRect_.top += step;
            }
            Invalidate();
        }
        return;
    }
    ui::CProgressUI::DoEvent(event);
}
