/*
 * Wraps text in a box, measures it and scrolls it with its own bar. Measuring is lazy: a new text,
 * box or manager and keystrokes clear measured_, and updateScrollBar, which DoEvent, PaintText and
 * the scroll range and position methods call first, measures again when needed. DoEvent offers
 * wheel and mouse input to the bar while it is shown; what neither the bar nor the Return handling
 * takes goes to CEditUI.
 */
#include "platform/ui/CRichEditUI.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/Canvas.h"

namespace ui {

CRichEditUI::CRichEditUI() {
    textStyle_ = DT_WORDBREAK;
    maxChar_ = -1;  // licence texts are long
}

std::wstring CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

void* CRichEditUI::GetInterface(const std::wstring& name) {
    return name == L"RichEdit" ? this : CEditUI::GetInterface(name);
}

void CRichEditUI::SetText(const std::wstring& text) {
    CEditUI::SetText(text);
    measured_ = false;
    scrollBar_.SetPosition(0);
}

void CRichEditUI::SetPos(RECT rc, bool needInvalidate) {
    // Compared before the base call, while pos_ still holds the old rectangle; setting the same
    // one again costs no new measurement.
    if (!(rc == pos_)) {
        measured_ = false;
    }
    CEditUI::SetPos(rc, needInvalidate);
}

void CRichEditUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CEditUI::SetManager(manager, parent, init);
    scrollBar_.LoadLook(manager);
    measured_ = false;
}

void CRichEditUI::updateScrollBar() {
    if (measured_ && measuredMirrored_ == IsMirrored()) {
        return;
    }
    measuredMirrored_ = IsMirrored();
    const RECT rc = textRect();
    Canvas measuring(nullptr, manager_);
    // The text is first wrapped at the full width, taken as at least 1 for a very narrow box. If
    // it is too tall, it is wrapped again beside the bar: an area 300 wide with a bar of 10 is
    // measured at 290, which can add lines.
    SIZE content = measuring.MeasureText(text_, font_, std::max(1, rc.width()));
    if (content.cy > rc.height()) {
        // The bar takes its width from the text.
        content = measuring.MeasureText(text_, font_, std::max(1, rc.width() - scrollBar_.Width()));
    }
    // Down the right edge, the left edge in a right-to-left window.
    const RECT track{pos_.right - scrollBar_.Width(), pos_.top, pos_.right, pos_.bottom};
    scrollBar_.SetGeometry(measuredMirrored_ ? MirrorRect(track, pos_) : track, content.cy,
                           rc.height());
    measured_ = true;
}

int CRichEditUI::GetScrollRange() {
    updateScrollBar();
    return scrollBar_.Range();
}

void CRichEditUI::SetScrollPos(int y) {
    updateScrollBar();
    if (scrollBar_.SetPosition(y)) {
        Invalidate();
    }
}

void CRichEditUI::DoEvent(TEventUI& event) {
    updateScrollBar();
    if (scrollBar_.IsShown()) {
        switch (event.Type) {
            case UIEVENT_SCROLLWHEEL:
                // The upper 16 bits of wParam are the signed wheel distance, so 0xFF88 has to
                // become -120 and not 65416. The event is consumed even when the position stays.
                if (scrollBar_.Wheel(static_cast<std::int16_t>((event.wParam >> 16) & 0xFFFF))) {
                    Invalidate();
                }
                return;
            case UIEVENT_BUTTONDOWN:
            case UIEVENT_DBLCLICK:
                if (scrollBar_.Track().contains(event.ptMouse)) {
                    if (scrollBar_.ButtonDown(event.ptMouse)) {
                        Invalidate();
                    }
                    return;
                }
                break;
            case UIEVENT_MOUSEMOVE:
                // A drag is followed wherever the pointer goes; the track is tested on the press
                // alone.
                if (scrollBar_.IsDragging()) {
                    if (scrollBar_.MouseMove(event.ptMouse)) {
                        Invalidate();
                    }
                    return;
                }
                break;
            case UIEVENT_BUTTONUP:
                if (scrollBar_.IsDragging()) {
                    scrollBar_.ButtonUp();
                    Invalidate();
                    return;
                }
                break;
            default:
                break;
        }
    }
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN && wantReturn_ && !readOnly_) {
        // The insertion point is limited to the text's length because insert throws
        // std::out_of_range beyond it.
        text_.insert(std::min(caret_, text_.size()), 1, L'\n');
        ++caret_;
        anchor_ = caret_;
        measured_ = false;
        Invalidate();
        notify(DUI_MSGTYPE_TEXTCHANGED);
        return;
    }
    if (event.Type == UIEVENT_CHAR || event.Type == UIEVENT_KEYDOWN) {
        measured_ = false;
    }
    CEditUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"wantreturn") {
        wantReturn_ = ParseBool(value);
    }
    CEditUI::SetAttribute(name, value);
}

void CRichEditUI::PaintText(Canvas& canvas) {
    updateScrollBar();
    RECT rc = textRect();
    if (rc.empty()) {
        return;
    }
    if (scrollBar_.IsShown()) {
        if (measuredMirrored_) {
            rc.left += scrollBar_.Width();
        } else {
            rc.right -= scrollBar_.Width();
        }
    }
    if (!text_.empty()) {
        const int top = rc.top - scrollBar_.Position();
        canvas.PushClip(rc);
        // The text starts above the view by the scroll position and is as tall as the view plus
        // the range. With a view of 200, a range of 300 and position 120 it runs from -120 to 380
        // relative to the view, and the clip cuts it to rc.
        canvas.DrawText(RECT{rc.left, top, rc.right, top + rc.height() + scrollBar_.Range()},
                        displayText(), font_, currentTextColor(),
                        (textStyle_ & (DT_CENTER | DT_RIGHT)) | DT_WORDBREAK);
        canvas.PopClip();
    }
    scrollBar_.Paint(canvas, (state_ & UISTATE_HOT) != 0);
}

}  // namespace ui
