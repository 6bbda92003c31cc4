#include "platform/ui/CComboUI.h"

#include "platform/ui/CListLabelElementUI.h"
#include "platform/ui/CPaintManagerUI.h"

namespace ui {
namespace {

CListLabelElementUI* asItem(CControlUI* control) {
    return control == nullptr
               ? nullptr
               : static_cast<CListLabelElementUI*>(control->GetInterface(L"ListLabelElement"));
}

}  // namespace

std::wstring CComboUI::GetClass() const {
    return L"ComboUI";
}

void* CComboUI::GetInterface(const std::wstring& name) {
    return name == L"Combo" ? this : CContainerUI::GetInterface(name);
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    if (takeFocus) {
        SetFocus();
    }
    if (index == current_) {
        return true;
    }
    const int old = current_;
    if (CListLabelElementUI* previous = asItem(GetItemAt(old))) {
        previous->Select(false);
    }
    current_ = index;
    if (CListLabelElementUI* item = asItem(GetItemAt(index))) {
        item->Select(true);
    }
    Invalidate();
    if (triggerEvent) {
        notify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
    }
    return true;
}

std::wstring CComboUI::GetText() const {
    const CControlUI* item = GetItemAt(current_);
    return item != nullptr ? item->GetText() : std::wstring();
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    const int before = current_;
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    if (before >= index) {
        ++current_;
    }
    // An item marked selected in the skin becomes the selection.
    if (CListLabelElementUI* item = asItem(control); item != nullptr && item->IsSelected()) {
        if (CListLabelElementUI* previous = asItem(GetItemAt(current_))) {
            previous->Select(false);
        }
        current_ = index;
        item->Select(true);
    }
    return true;
}

bool CComboUI::RemoveAt(int index) {
    if (!CContainerUI::RemoveAt(index)) {
        return false;
    }
    if (index == current_) {
        current_ = -1;
    } else if (index < current_) {
        --current_;
    }
    return true;
}

void CComboUI::RemoveAll() {
    CContainerUI::RemoveAll();
    current_ = -1;
}

bool CComboUI::Activate() {
    if (!CContainerUI::Activate()) {
        return false;
    }
    setDropped(!dropped_);
    if (dropped_) {
        notify(DUI_MSGTYPE_DROPDOWN);
    }
    return true;
}

void CComboUI::CloseDropDown() {
    setDropped(false);
}

void CComboUI::setDropped(bool dropped) {
    dropped_ = dropped;
    SetInternVisible(internVisible_);  // shows or hides the list items
    if (manager_ != nullptr) {
        if (dropped) {
            manager_->SetPopup(this);
        } else if (manager_->GetPopup() == this) {
            manager_->SetPopup(nullptr);
        }
    }
    Invalidate();
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            if (IsEnabled()) {
                state_ |= UISTATE_PUSHED | UISTATE_CAPTURED;
            }
            return;
        case UIEVENT_BUTTONUP:
            if ((state_ & UISTATE_CAPTURED) != 0) {
                state_ &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                if (pos_.contains(event.ptMouse)) {
                    Activate();
                }
            }
            return;
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_UP && current_ > 0) {
                SelectItem(current_ - 1);
            } else if (event.chKey == VK_DOWN && current_ + 1 < GetCount()) {
                SelectItem(current_ + 1);
            } else if (event.chKey == VK_RETURN || event.chKey == VK_ESCAPE) {
                if (dropped_) {
                    Activate();
                }
            }
            return;
        case UIEVENT_KILLFOCUS:
            if (dropped_) {
                setDropped(false);
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CComboUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    // The open list hangs below the box, one item height each.
    int top = rc.bottom;
    for (CControlUI* item : items_) {
        const int height = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : rc.height();
        item->SetPos(RECT{rc.left, top, rc.right, top + height}, false);
        top += height;
    }
}

CControlUI* CComboUI::FindControlAt(POINT pt) {
    if (!IsVisible()) {
        return nullptr;
    }
    if (dropped_) {
        for (CControlUI* item : items_) {
            if (CControlUI* hit = item->FindControlAt(pt)) {
                return hit;
            }
        }
    }
    return pos_.contains(pt) && mouseEnabled_ ? this : nullptr;
}

void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    CContainerUI::SetAttribute(name, value);
}

}  // namespace ui
