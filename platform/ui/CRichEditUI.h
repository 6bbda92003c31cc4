// A multi-line text box (licence texts): the text wraps at the box's width and scrolls up and
// down by the wheel, by the scroll bar at its right edge, and by Page Up/Down-like clicks
// beside the thumb. It edits like CEditUI; Return breaks the line when "wantreturn" is set.
#pragma once

#include "platform/ui/CEditUI.h"
#include "platform/ui/VScrollBar.h"

namespace ui {

class CRichEditUI : public CEditUI {
public:
    CRichEditUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetText(const std::wstring& text) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void PaintText(Canvas& canvas) override;

    int GetScrollPos() const { return scrollBar_.Position(); }
    int GetScrollRange();
    void SetScrollPos(int y);
    const VScrollBar& GetVScrollBar() const { return scrollBar_; }

private:
    // Measures the wrapped text when it or the box changed and places the bar.
    void updateScrollBar();

    bool wantReturn_ = false;
    VScrollBar scrollBar_;
    bool measured_ = false;
    bool measuredMirrored_ = false;  // the window's direction when the bar was placed
};

}  // namespace ui
