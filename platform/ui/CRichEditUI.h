// A multi-line text box (licence texts); edits like CEditUI, Return breaks the line when
// "wantreturn" is set.
#pragma once

#include "platform/ui/CEditUI.h"

namespace ui {

class CRichEditUI : public CEditUI {
public:
    CRichEditUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

private:
    bool wantReturn_ = false;
};

}  // namespace ui
