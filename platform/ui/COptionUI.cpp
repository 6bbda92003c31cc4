#include "platform/ui/COptionUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CPaintManagerUI.h"

namespace ui {

std::wstring COptionUI::GetClass() const {
    return L"OptionUI";
}

void* COptionUI::GetInterface(const std::wstring& name) {
    return name == L"Option" ? this : CButtonUI::GetInterface(name);
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (selected) {
        state_ |= UISTATE_SELECTED;
    } else {
        state_ &= ~UISTATE_SELECTED;
    }
    if (selected && !group_.empty()) {
        CControlUI* root = this;
        while (root->GetParent() != nullptr) {
            root = root->GetParent();
        }
        std::vector<COptionUI*> others;
        root->FindControl([&](CControlUI* c) {
            auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            if (option != nullptr && option != this && option->group_ == group_ &&
                option->selected_) {
                others.push_back(option);
            }
            return false;
        });
        for (COptionUI* other : others) {
            other->Selected(false, triggerEvent);
        }
    }
    if (triggerEvent) {
        notify(DUI_MSGTYPE_SELECTCHANGED);
    }
    Invalidate();
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) {
        return false;
    }
    Selected(group_.empty() ? !selected_ : true);
    return true;
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"group") {
        SetGroup(value);
    } else if (name == L"selected") {
        // Skin state, not a user action: no notification.
        Selected(ParseBool(value), false);
    }
    CButtonUI::SetAttribute(name, value);
}

}  // namespace ui
