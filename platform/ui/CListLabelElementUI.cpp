/*
 * Draws one row of a combo box's list and turns a click on it into a selection. A button release
 * inside the row calls Activate, which hands the row to its parent combo and then closes the list.
 * Both paint methods read the owner's attributes afresh at each call, so a changed owner colour
 * needs no more than a repaint.
 */
#include "platform/ui/CListLabelElementUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/Canvas.h"

namespace ui {

// Keys stay with the combo box while its list is open.
CListLabelElementUI::CListLabelElementUI() {
    keyboardEnabled_ = false;
}

std::wstring CListLabelElementUI::GetClass() const {
    return L"ListLabelElementUI";
}

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
    return name == L"ListLabelElement" || name == L"ListItem" ? this : CLabelUI::GetInterface(name);
}

void CListLabelElementUI::Select(bool selected) {
    selected_ = selected;
    if (selected) {
        state_ |= UISTATE_SELECTED;
    } else {
        state_ &= ~UISTATE_SELECTED;
    }
    Invalidate();
}

bool CListLabelElementUI::Activate() {
    if (!IsEnabled()) {
        return false;
    }
    // The combo must be the direct parent. GetInterface returns a void pointer, so the cast holds
    // only while the name asked for matches the type cast to.
    auto* combo =
        parent_ != nullptr ? static_cast<CComboUI*>(parent_->GetInterface(L"Combo")) : nullptr;
    if (combo == nullptr) {
        return false;
    }
    const bool selected = combo->SelectItem(combo->GetItemIndex(this));
    combo->CloseDropDown();
    return selected;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_BUTTONDOWN) {
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP) {
        // The manager sends the release to the control that took the press, wherever the pointer
        // is by then, so sliding off the row before letting go cancels the choice.
        if (pos_.contains(event.ptMouse)) {
            Activate();
        }
        return;
    }
    CLabelUI::DoEvent(event);
}

void CListLabelElementUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selected") {
        Select(ParseBool(value));
    }
    CLabelUI::SetAttribute(name, value);
}

namespace {

std::uint32_t listColor(const CControlUI* owner, const wchar_t* name, std::uint32_t fallback) {
    const std::uint32_t color =
        owner != nullptr ? ParseColor(owner->GetAttribute(name)) : std::uint32_t{0};
    // A zero alpha byte counts as "not set": 0x00FF0000 gives the fallback, 0xFFCCE4F7 is used as
    // it is.
    return (color >> 24) != 0 ? color : fallback;
}

}  // namespace

void CListLabelElementUI::PaintBkColor(Canvas& canvas) {
    std::uint32_t color = listColor(parent_, L"itembkcolor", 0xFFFFFFFF);
    if (selected_) {
        color = listColor(parent_, L"itemselectedbkcolor", 0xFFCCE4F7);
    }
    // Tested last, so hover wins over the selected colour.
    if ((state_ & UISTATE_HOT) != 0) {
        color = listColor(parent_, L"itemhotbkcolor", 0xFFE5F1FB);
    }
    canvas.FillRect(pos_, color);
    CLabelUI::PaintBkColor(canvas);
}

void CListLabelElementUI::PaintText(Canvas& canvas) {
    const std::wstring text = GetText();
    if (text.empty()) {
        return;
    }
    std::uint32_t color = listColor(parent_, L"itemtextcolor", textColor_);
    if (selected_) {
        color = listColor(parent_, L"itemselectedtextcolor", color);
    }
    if ((state_ & UISTATE_HOT) != 0) {
        color = listColor(parent_, L"itemhottextcolor", color);
    }
    if (!IsEnabled()) {
        color = listColor(parent_, L"itemdisabledtextcolor", currentTextColor());
    }
    RECT rc = textRect();
    int font = font_;
    if (parent_ != nullptr) {
        // The row's own textpadding wins over the owner's. In a mirrored window an owner padding
        // of left 10, right 4 is applied as left 4, right 10.
        if (parent_->HasAttribute(L"itemtextpadding") && !HasAttribute(L"textpadding")) {
            RECT padding = ClampRect(ParseRect(parent_->GetAttribute(L"itemtextpadding")));
            if (IsMirrored()) {
                padding = MirrorSides(padding);
            }
            rc = RECT{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                      pos_.bottom - padding.bottom};
        }
        if (parent_->HasAttribute(L"itemfont") && !HasAttribute(L"font")) {
            font = ParseInt(parent_->GetAttribute(L"itemfont"));
        }
    }
    canvas.DrawText(rc, text, font, color, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace ui
