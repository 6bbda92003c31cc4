#include "platform/ui/CListLabelElementUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CComboUI.h"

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

}  // namespace ui
