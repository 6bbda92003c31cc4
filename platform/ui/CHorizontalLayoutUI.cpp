/*
 * Arranges children in a row: SetPos first runs CControlUI::SetPos for its own rectangle, then
 * layoutLinear(false) to place the children.
 */
#include "platform/ui/CHorizontalLayoutUI.h"

namespace ui {

std::wstring CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayoutUI";
}

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
    return name == L"HorizontalLayout" ? this : CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    layoutLinear(false);
}

}  // namespace ui
