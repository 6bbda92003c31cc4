// A drop-down list box. Its items (usually CListLabelElementUI with user data) live in the list,
// not in the window's layout. Selecting an item sends "itemselect" with wParam the new index
// and lParam the old one (-1 for none).
#pragma once

#include "platform/ui/CContainerUI.h"
#include "platform/ui/VScrollBar.h"

namespace ui {

class CComboUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    int GetCurSel() const { return current_; }
    // False for an index outside the list; selecting the current item changes nothing.
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
    // The selected item's text (empty with no selection).
    std::wstring GetText() const override;
    bool IsDropped() const { return dropped_; }
    void CloseDropDown();

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;
    bool Activate() override;
    // Keys while focused: Up and Down select the item before or after; Space and Return open
    // the list, Return and Escape close it again.
    void DoEvent(TEventUI& event) override;
    bool IsTabStop() const override { return IsKeyboardEnabled(); }
    void SetPos(RECT rc, bool needInvalidate = true) override;
    CControlUI* FindControlAt(POINT pt) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

    // The box draws its state image (normalimage, hotimage, pushedimage, focusedimage,
    // disabledimage) or, without one, a frame and an arrow, and the selected item's text; the
    // open list is drawn above the window (DoPaintPopup) with a frame around its items.
    void DoPaint(Canvas& canvas, const RECT& paintRect) override;
    void PaintStatusImage(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;
    void DoPaintPopup(Canvas& canvas) override;
    // Where the open list lies: below the box, or above it when only there it fits the window;
    // at most "dropboxsize" high (its second number), the rest reached by scrolling. The list's
    // colours and frame come from "dropbox" (bkcolor, bordercolor, bordersize).
    RECT GetDropRect() const { return dropRect_; }
    int GetListScrollPos() const { return listBar_.Position(); }
    // Scrolls the list so that the item is in view.
    void EnsureItemVisible(int index);
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;

protected:
    bool childShown(int) const override { return dropped_; }

private:
    void setDropped(bool dropped);
    void listScrolled();
    int current_ = -1;
    bool dropped_ = false;
    RECT dropRect_;
    VScrollBar listBar_;
};

}  // namespace ui
