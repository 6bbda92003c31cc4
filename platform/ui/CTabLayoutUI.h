// Pages of which one is shown: every child fills the inner area, only the selected one is
// visible. Selecting sends "tabselect" (wParam the new index, lParam the old).
#pragma once

#include "platform/ui/CContainerUI.h"

namespace ui {

class CTabLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    int GetCurSel() const { return current_; }
    // False for an index outside the pages; selecting the current page changes nothing.
    virtual bool SelectItem(int index, bool triggerEvent = true);
    bool SelectItem(CControlUI* control, bool triggerEvent = true);

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;

protected:
    bool childShown(int index) const override { return index == current_; }

private:
    void showCurrent();
    int current_ = -1;
    int initialSelection_ = 0;
};

}  // namespace ui
