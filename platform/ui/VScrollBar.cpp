/*
 * Turns a position within tall content into a thumb rectangle inside a track, and pointer or wheel
 * input back into a position. SetGeometry supplies the track and the heights from which range() is
 * derived. Input changes the position through SetPosition, which clamps it and reports whether it
 * moved. ThumbRect computes the thumb afresh on each call, so painting, hit testing and dragging
 * agree on where it is.
 */
#include "platform/ui/VScrollBar.h"

#include <algorithm>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"

namespace ui {
namespace {

constexpr int kMinThumb = 16;
constexpr int kWheelStep = 40;  // pixels per wheel notch

}  // namespace

void VScrollBar::LoadLook(const CPaintManagerUI* manager) {
    if (manager == nullptr) {
        return;
    }
    for (const auto& [name, value] :
         ParseAttributeList(manager->GetDefaultAttributeList(L"VScrollBar"))) {
        if (name == L"width") {
            width_ = std::clamp(ParseInt(value), 1, 64);
        } else if (name == L"thumbcolor") {
            thumbColor_ = ParseColor(value);
        } else if (name == L"bkcolor") {
            trackColor_ = ParseColor(value);
        } else if (name == L"thumbnormalimage") {
            thumbImage_ = value;
        } else if (name == L"thumbhotimage") {
            thumbHotImage_ = value;
        } else if (name == L"thumbpushedimage") {
            thumbPushedImage_ = value;
        }
    }
}

void VScrollBar::SetGeometry(const RECT& track, int content, int page) {
    track_ = track;
    content_ = std::max(0, content);
    page_ = std::max(0, page);
    // Shorter content or a taller page can leave the old position past the end: with content 500
    // and page 200, position 400 becomes 300.
    position_ = std::clamp(position_, 0, range());
}

bool VScrollBar::SetPosition(int position) {
    position = std::clamp(position, 0, range());
    if (position == position_) {
        return false;
    }
    position_ = position;
    return true;
}

RECT VScrollBar::ThumbRect() const {
    if (!IsShown() || track_.empty()) {
        return RECT{};
    }
    const int height = track_.height();
    // A track 200 high with content 1000 and page 250 gives a thumb of 50. The lower bound drops
    // to the track's height on a very short track, because std::clamp needs its bounds in order.
    const int thumb =
        std::clamp(static_cast<int>(static_cast<long long>(height) * page_ / std::max(1, content_)),
                   std::min(kMinThumb, height), height);
    // IsShown() above guarantees a range above zero for this division.
    const int top =
        track_.top + static_cast<int>(static_cast<long long>(height - thumb) * position_ / range());
    return RECT{track_.left, top, track_.right, top + thumb};
}

bool VScrollBar::ButtonDown(POINT pt) {
    if (!IsShown() || !track_.contains(pt)) {
        return false;
    }
    const RECT thumb = ThumbRect();
    if (thumb.contains(pt)) {
        dragging_ = true;
        // Keeping the grip distance stops the thumb from jumping to the pointer on the first move.
        dragOffset_ = pt.y - thumb.top;
        return false;
    }
    return SetPosition(position_ + (pt.y < thumb.top ? -page_ : page_));
}

bool VScrollBar::MouseMove(POINT pt) {
    if (!dragging_) {
        return false;
    }
    const RECT thumb = ThumbRect();
    const int travel = track_.height() - thumb.height();
    if (travel <= 0) {
        return false;
    }
    const int top = pt.y - dragOffset_ - track_.top;
    // Inverts ThumbRect's mapping: with a travel of 150 and a range of 750, one pixel moves the
    // content by 5. SetPosition clamps a pointer beyond the track.
    return SetPosition(static_cast<int>(static_cast<long long>(top) * range() / travel));
}

bool VScrollBar::Wheel(int delta) {
    const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
    return SetPosition(position_ - notches * kWheelStep);
}

void VScrollBar::Paint(Canvas& canvas, bool hot) const {
    if (!IsShown()) {
        return;
    }
    canvas.FillRect(track_, trackColor_);
    const RECT thumb = ThumbRect();
    const std::wstring& image = dragging_ && !thumbPushedImage_.empty() ? thumbPushedImage_
                                : hot && !thumbHotImage_.empty()        ? thumbHotImage_
                                                                        : thumbImage_;
    // The plain rounded thumb also stands in when the image cannot be drawn.
    if (image.empty() || !canvas.DrawImage(thumb, image)) {
        const int round = std::min(thumb.width(), 8);
        canvas.FillRoundRect(thumb, SIZE{round, round}, thumbColor_);
    }
}

}  // namespace ui
