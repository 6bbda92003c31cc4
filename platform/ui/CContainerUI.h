// A control that owns child controls. Children are deleted with their container. Removing a
// child deletes it unless the container was told not to (SetAutoDestroy(false)).
#pragma once

#include <vector>

#include "platform/ui/CControlUI.h"
#include "platform/ui/VScrollBar.h"

namespace ui {

class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(const CControlUI* control) const;
    bool SetItemIndex(CControlUI* control, int index);
    int GetCount() const { return static_cast<int>(items_.size()); }
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    virtual bool Remove(CControlUI* control);
    virtual bool RemoveAt(int index);
    virtual void RemoveAll();
    void SetAutoDestroy(bool autoDestroy) { autoDestroy_ = autoDestroy; }

    const RECT& GetInset() const { return inset_; }
    void SetInset(RECT rc);
    int GetChildPadding() const { return childPadding_; }
    void SetChildPadding(int padding);

    // The first descendant called `name` (this container itself is not compared).
    CControlUI* FindSubControl(const std::wstring& name);

    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    CControlUI* FindControl(const FindProc& match) override;
    CControlUI* FindControlAt(POINT pt) override;
    // Draws itself, then every shown child, clipped to its own rectangle, then its scroll bar.
    void DoPaint(Canvas& canvas, const RECT& paintRect) override;

    // With "vscrollbar", a vertical layout whose children are taller than its inner area
    // scrolls them: by the wheel, by dragging the bar's thumb, by clicks beside the thumb.
    bool HasVScrollBar() const { return vscroll_; }
    int GetScrollPos() const { return scrollBar_.Position(); }
    int GetScrollRange() const { return scrollBar_.Range(); }
    void SetScrollPos(int y);
    const VScrollBar& GetVScrollBar() const { return scrollBar_; }
    void DoEvent(TEventUI& event) override;

protected:
    // Children are shown only when the container is; tab layouts narrow this further.
    virtual bool childShown(int index) const;
    // The area inside the inset.
    RECT innerRect() const;
    void layoutFloat(CControlUI* child);
    // Gives a child the rectangle a left-to-right layout chose, mirrored in a right-to-left one.
    void placeChild(CControlUI* child, const RECT& rc);
    // Places the children one after another, down (vertical) or across: fixed sizes first,
    // the rest shared by the children without one, within their min and max sizes.
    void layoutLinear(bool vertical);

    // Lays the children out again after the scroll position changed.
    void scrolled();

    std::vector<CControlUI*> items_;
    VScrollBar scrollBar_;
    bool vscroll_ = false;
    RECT inset_;
    int childPadding_ = 0;
    bool autoDestroy_ = true;
};

}  // namespace ui
