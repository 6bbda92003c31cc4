/*
 * Sets its own rectangle through CControlUI::SetPos, bypassing the CContainerUI version, and then
 * has layoutLinear(true) place the children.
 */
#include "platform/ui/CVerticalLayoutUI.h"

namespace ui {

std::wstring CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayoutUI";
}

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
    return name == L"VerticalLayout" ? this : CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    layoutLinear(true);
}

}  // namespace ui
