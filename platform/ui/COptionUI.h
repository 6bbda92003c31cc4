// A button with a selected state. Options of one "group" under the same root are exclusive:
// selecting one clears the others. Every change of the state sends "selectchanged" (unless
// asked not to); a click sends "click" and then selects (grouped) or toggles (ungrouped).
#pragma once

#include "platform/ui/CButtonUI.h"

namespace ui {

class COptionUI : public CButtonUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    const std::wstring& GetGroup() const { return group_; }
    void SetGroup(const std::wstring& group) { group_ = group; }
    bool IsSelected() const { return selected_; }
    virtual void Selected(bool selected, bool triggerEvent = true);

    bool Activate() override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    // Selected, it draws selectedimage (selectedhotimage when hovered), selectedbkcolor and
    // selectedtextcolor in place of the button's.
    void PaintBkColor(Canvas& canvas) override;
    void PaintStatusImage(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;

protected:
    std::wstring group_;
    bool selected_ = false;
};

}  // namespace ui
