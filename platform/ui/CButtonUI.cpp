/*
 * Turns mouse and key input into a click and paints the button to match its state. DoEvent sets
 * the pushed and captured bits in state_, and the paint methods read those bits to choose
 * attributes. Disabled beats pushed, pushed beats hot and hot beats focused, with firstSet falling
 * back when the skin leaves a state's attribute out. Both input paths end in Activate, which sends
 * the notification.
 */
#include "platform/ui/CButtonUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/Canvas.h"

namespace ui {

CButtonUI::CButtonUI() {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

std::wstring CButtonUI::GetClass() const {
    return L"ButtonUI";
}

void* CButtonUI::GetInterface(const std::wstring& name) {
    return name == L"Button" ? this : CLabelUI::GetInterface(name);
}

bool CButtonUI::Activate() {
    // The base class can refuse, and then no click is sent.
    if (!CLabelUI::Activate()) {
        return false;
    }
    notify(DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // Captured records that the press began here and lasts until release; pushed only says
            // how the button looks now.
            if (IsEnabled() && pos_.contains(event.ptMouse)) {
                state_ |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            if ((state_ & UISTATE_CAPTURED) != 0) {
                // Dragging out lifts the button and dragging back presses it again, as captured
                // stays set meanwhile.
                if (pos_.contains(event.ptMouse)) {
                    state_ |= UISTATE_PUSHED;
                } else {
                    state_ &= ~UISTATE_PUSHED;
                }
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if ((state_ & UISTATE_CAPTURED) != 0) {
                // Both bits go before Activate runs, so a click handler sees the button already
                // released. A release outside only clears them.
                state_ &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (pos_.contains(event.ptMouse)) {
                    Activate();
                }
            }
            return;
        case UIEVENT_KEYDOWN:
            if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
                Activate();
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

std::wstring CButtonUI::firstSet(std::initializer_list<const wchar_t*> names) const {
    // An attribute set to an empty value counts as not set.
    for (const wchar_t* name : names) {
        std::wstring value = GetAttribute(name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

std::wstring CButtonUI::stateImage() const {
    if (!IsEnabled()) {
        return firstSet({L"disabledimage", L"normalimage"});
    }
    // With hotimage and normalimage but no pushedimage, a pressed button shows hotimage.
    if ((state_ & UISTATE_PUSHED) != 0) {
        return firstSet({L"pushedimage", L"hotimage", L"normalimage"});
    }
    if ((state_ & UISTATE_HOT) != 0) {
        return firstSet({L"hotimage", L"normalimage"});
    }
    if ((state_ & UISTATE_FOCUSED) != 0) {
        return firstSet({L"focusedimage", L"normalimage"});
    }
    return GetAttribute(L"normalimage");
}

std::uint32_t CButtonUI::stateTextColor() const {
    std::wstring color;
    if (IsEnabled()) {
        if ((state_ & UISTATE_PUSHED) != 0) {
            color = firstSet({L"pushedtextcolor", L"hottextcolor"});
        } else if ((state_ & UISTATE_HOT) != 0) {
            color = GetAttribute(L"hottextcolor");
        } else if ((state_ & UISTATE_FOCUSED) != 0) {
            color = GetAttribute(L"focusedtextcolor");
        }
    }
    // ParseColor gives 0 for text that is no colour, so the alpha byte decides: "#112233" becomes
    // 0xFF112233 and is used, while "#00112233" has alpha 0 and falls back to the label's colour.
    const std::uint32_t parsed = color.empty() ? 0 : ParseColor(color);
    return (parsed >> 24) != 0 ? parsed : currentTextColor();
}

void CButtonUI::PaintBkColor(Canvas& canvas) {
    std::wstring color;
    if (!IsEnabled()) {
        color = GetAttribute(L"disabledbkcolor");
    } else if ((state_ & UISTATE_PUSHED) != 0) {
        color = firstSet({L"pushedbkcolor", L"hotbkcolor"});
    } else if ((state_ & UISTATE_HOT) != 0) {
        color = GetAttribute(L"hotbkcolor");
    }
    const std::uint32_t parsed = color.empty() ? 0 : ParseColor(color);
    // Focus has no background of its own here: it falls to the label's, as does an unset or fully
    // transparent colour.
    if ((parsed >> 24) == 0) {
        CLabelUI::PaintBkColor(canvas);
    } else if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        canvas.FillRoundRect(pos_, borderRound_, parsed);
    } else {
        canvas.FillRect(pos_, parsed);
    }
}

void CButtonUI::PaintStatusImage(Canvas& canvas) {
    const std::wstring image = stateImage();
    if (!image.empty()) {
        canvas.DrawImage(pos_, image);
    }
    // The foreground picture is drawn second so that it lies over the state image; a disabled
    // button never uses the hot one.
    const std::wstring fore = (state_ & UISTATE_HOT) != 0 && IsEnabled()
                                  ? firstSet({L"hotforeimage", L"foreimage"})
                                  : GetAttribute(L"foreimage");
    if (!fore.empty()) {
        canvas.DrawImage(pos_, fore);
    }
}

void CButtonUI::PaintText(Canvas& canvas) {
    const std::wstring text = GetText();
    if (text.empty()) {
        return;
    }
    if (showHtml_) {
        canvas.DrawMarkupText(textRect(), text, font_, stateTextColor(), textStyle_);
    } else {
        canvas.DrawText(textRect(), text, font_, stateTextColor(), textStyle_);
    }
}

}  // namespace ui
