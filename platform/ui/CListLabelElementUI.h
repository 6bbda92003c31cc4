// An item of a combo box's list: a text, user data (for example a language code) and a
// selected state. Clicking it in the open list selects it in its combo.
#pragma once

#include "platform/ui/CLabelUI.h"

namespace ui {

class CListLabelElementUI : public CLabelUI {
public:
    CListLabelElementUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    bool IsSelected() const { return selected_; }
    // Changes the mark only; the combo decides the selection.
    void Select(bool selected = true);
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    // Colours come from the combo box: itembkcolor, itemhotbkcolor, itemselectedbkcolor,
    // itemtextcolor, itemhottextcolor, itemselectedtextcolor, itemtextpadding, itemfont.
    void PaintBkColor(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;

private:
    bool selected_ = false;
};

}  // namespace ui
