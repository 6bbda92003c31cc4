// Children placed one after another, horizontally; see CContainerUI::layoutLinear.
#pragma once

#include "platform/ui/CContainerUI.h"

namespace ui {

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
};

}  // namespace ui
