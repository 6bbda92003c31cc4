/*
 * Keeps track of which child is the shown page while children are added, removed and selected.
 * current_ is -1 without a selection and is shifted along when pages before it come or go.
 * showCurrent applies it to the children's internal visibility and asks for a new layout;
 * SelectItem can also report the switch.
 */
#include "platform/ui/CTabLayoutUI.h"

#include "platform/ui/AttributeParser.h"

namespace ui {

std::wstring CTabLayoutUI::GetClass() const {
    return L"TabLayoutUI";
}

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
    return name == L"TabLayout" ? this : CContainerUI::GetInterface(name);
}

void CTabLayoutUI::showCurrent() {
    for (int i = 0; i < GetCount(); ++i) {
        GetItemAt(i)->SetInternVisible(IsVisible() && i == current_);
    }
    NeedUpdate();
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr || index < 0 || index > GetCount()) {
        return false;
    }
    // The count is read before the insertion. Inserting at 0 while page 1 is shown makes it page
    // 2; with a start page of 2 and nothing selected, the third control added becomes current.
    if (current_ >= index) {
        ++current_;  // the shown page keeps being shown
    } else if (current_ < 0 && GetCount() == initialSelection_) {
        current_ = index;  // the page chosen by "selectedid" (the first by default) arrived
    }
    return CContainerUI::AddAt(control, index);
}

bool CTabLayoutUI::RemoveAt(int index) {
    if (!CContainerUI::RemoveAt(index)) {
        return false;
    }
    if (index == current_) {
        // The page that moves into the gap is chosen, or else the new last one: removing the last
        // of three pages selects 1, removing a sole page gives -1.
        current_ = GetCount() > 0 ? std::min(index, GetCount() - 1) : -1;
    } else if (index < current_) {
        --current_;
    }
    showCurrent();
    return true;
}

void CTabLayoutUI::RemoveAll() {
    CContainerUI::RemoveAll();
    current_ = -1;
}

bool CTabLayoutUI::SelectItem(int index, bool triggerEvent) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    if (index == current_) {
        return true;
    }
    const int old = current_;
    current_ = index;
    showCurrent();
    if (triggerEvent) {
        notify(DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(current_), old);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool triggerEvent) {
    const int index = GetItemIndex(control);
    return index >= 0 && SelectItem(index, triggerEvent);
}

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selectedid") {
        const int index = ParseInt(value);
        // A page not added yet is remembered for AddAt; a negative index goes to SelectItem, which
        // refuses it.
        if (index < GetCount()) {
            SelectItem(index, false);
        } else {
            initialSelection_ = index;
        }
    }
    CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::SetPos(RECT rc, bool needInvalidate) {
    CContainerUI::SetPos(rc, needInvalidate);  // pages fill the inner area; hidden ones skipped
}

}  // namespace ui
