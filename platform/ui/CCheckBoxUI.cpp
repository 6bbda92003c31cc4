/*
 * Gives a COptionUI its own class name and the "CheckBox" interface name.
 */
#include "platform/ui/CCheckBoxUI.h"

namespace ui {

std::wstring CCheckBoxUI::GetClass() const {
    return L"CheckBoxUI";
}

void* CCheckBoxUI::GetInterface(const std::wstring& name) {
    return name == L"CheckBox" ? this : COptionUI::GetInterface(name);
}

}  // namespace ui
