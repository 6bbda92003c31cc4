/*
 * Holds the look of a text and draws it. Attributes from a layout are parsed into colours, a font
 * index, padding and DT_ style flags, and PaintText reads them all when it draws. CEditUI builds
 * on the same state: it takes its text box from textRect and its colour from currentTextColor, so
 * a change to either moves or recolours edit boxes too.
 */
#include "platform/ui/CLabelUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/Canvas.h"

namespace ui {

CLabelUI::CLabelUI() = default;

std::wstring CLabelUI::GetClass() const {
    return L"LabelUI";
}

void* CLabelUI::GetInterface(const std::wstring& name) {
    // Returned as a CLabelUI pointer in a void pointer, so the caller must cast it back to exactly
    // that type.
    return name == L"Label" ? this : CControlUI::GetInterface(name);
}

void CLabelUI::SetTextColor(std::uint32_t color) {
    textColor_ = color;
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    font_ = index;
    Invalidate();
}

void CLabelUI::SetTextStyle(unsigned style) {
    textStyle_ = style;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    textPadding_ = ClampRect(rc);
    Invalidate();
}

void CLabelUI::SetShowHtml(bool showHtml) {
    showHtml_ = showHtml;
    Invalidate();
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else if (name == L"disabledtextcolor") {
        disabledTextColor_ = ParseColor(value);
    } else if (name == L"font") {
        SetFont(ParseInt(value));
    } else if (name == L"align") {
        textStyle_ &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value.find(L"center") != std::wstring::npos) {
            textStyle_ |= DT_CENTER;
        } else if (value.find(L"right") != std::wstring::npos) {
            textStyle_ |= DT_RIGHT;
        }
        // A value that names no vertical place, such as "right", leaves the vertical flags as they
        // were.
        if (value.find(L"top") != std::wstring::npos) {
            textStyle_ &= ~(DT_VCENTER | DT_BOTTOM);
        } else if (value.find(L"bottom") != std::wstring::npos) {
            textStyle_ = (textStyle_ & ~DT_VCENTER) | DT_BOTTOM;
        } else if (value.find(L"vcenter") != std::wstring::npos) {
            textStyle_ = (textStyle_ & ~DT_BOTTOM) | DT_VCENTER;
        }
    } else if (name == L"valign") {
        // With both flags cleared the text sits at the top, which is what "top" or an unknown
        // value gives.
        textStyle_ &= ~(DT_VCENTER | DT_BOTTOM);
        if (value == L"center" || value == L"vcenter") {
            textStyle_ |= DT_VCENTER;
        } else if (value == L"bottom") {
            textStyle_ |= DT_BOTTOM;
        }
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(value));
    } else if (name == L"showhtml") {
        SetShowHtml(ParseBool(value));
    } else if (name == L"endellipsis") {
        textStyle_ =
            ParseBool(value) ? textStyle_ | DT_END_ELLIPSIS : textStyle_ & ~DT_END_ELLIPSIS;
    } else if (name == L"wordbreak" || name == L"multiline") {
        // Word breaking and single line exclude each other, so setting one clears the other.
        textStyle_ = ParseBool(value) ? (textStyle_ | DT_WORDBREAK) & ~DT_SINGLELINE
                                      : (textStyle_ & ~DT_WORDBREAK) | DT_SINGLELINE;
    }
    CControlUI::SetAttribute(name, value);
}

RECT CLabelUI::textRect() const {
    // Padding is given for a left-to-right window and turned round in a mirrored one. Unmirrored,
    // a box from 10 to 110 with padding 8 and 2 leaves 18 to 108 for the text.
    const RECT pad = IsMirrored() ? MirrorSides(textPadding_) : textPadding_;
    return RECT{pos_.left + pad.left, pos_.top + pad.top, pos_.right - pad.right,
                pos_.bottom - pad.bottom};
}

std::uint32_t CLabelUI::currentTextColor() const {
    // A disabled colour with zero opacity counts as not set, so the label keeps its normal colour.
    if (!IsEnabled() && (disabledTextColor_ >> 24) != 0) {
        return disabledTextColor_;
    }
    return textColor_;
}

void CLabelUI::PaintText(Canvas& canvas) {
    const std::wstring text = GetText();
    if (text.empty()) {
        return;
    }
    if (showHtml_) {
        canvas.DrawMarkupText(textRect(), text, font_, currentTextColor(), textStyle_);
    } else {
        canvas.DrawText(textRect(), text, font_, currentTextColor(), textStyle_);
    }
}

}  // namespace ui
