/*
 * Holds the state that controls share and turns changes to it into redraw or layout requests. Skin
 * attributes arrive as text in SetAttribute, which stores them and passes known ones to typed
 * setters. Setters of text, colours and images call Invalidate; those of size, padding and
 * floating call NeedParentUpdate, and the layout answers through SetPos. Input enters through
 * Event and reaches the virtual DoEvent, while DoPaint runs the drawing steps in a fixed order.
 */
#include "platform/ui/CControlUI.h"

#include <algorithm>

#include "platform/TickClock.h"
#include "platform/ui/AttributeParser.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MessageLoop.h"

namespace ui {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // The manager must still be alive here. Derived parts are already destroyed, so ReapObjects
    // can use the pointer only as a plain CControlUI.
    if (manager_ != nullptr) {
        manager_->ReapObjects(this);
    }
}

std::wstring CControlUI::GetClass() const {
    return L"ControlUI";
}

void* CControlUI::GetInterface(const std::wstring& name) {
    return name == L"Control" ? this : nullptr;
}

void CControlUI::SetText(const std::wstring& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    Invalidate();
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ == visible) {
        return;
    }
    // Taken before the flag changes, because IsVisible also depends on internVisible_: under a
    // hidden parent, flipping visible_ changes nothing on screen and no layout is requested.
    const bool wasVisible = IsVisible();
    visible_ = visible;
    if (focused_ && !visible && manager_ != nullptr) {
        manager_->SetFocus(nullptr);
    }
    if (wasVisible != IsVisible()) {
        NeedParentUpdate();
    }
}

// Leaves visible_ alone, so a control hidden by its own flag stays hidden when its container is
// shown again. Requests no layout itself.
void CControlUI::SetInternVisible(bool visible) {
    internVisible_ = visible;
    if (!visible && focused_ && manager_ != nullptr) {
        manager_->SetFocus(nullptr);
    }
}

void CControlUI::SetEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    if (enabled) {
        state_ &= ~UISTATE_DISABLED;
    } else {
        // Without clearing these bits, a control disabled in mid-click would keep its pressed
        // state. Enabling does not restore them; hot returns with the next UIEVENT_MOUSEENTER.
        state_ = (state_ | UISTATE_DISABLED) & ~(UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED);
    }
    Invalidate();
}

void CControlUI::SetFocus() {
    if (manager_ != nullptr) {
        manager_->SetFocus(this);
    }
}

std::vector<RECT> CControlUI::FocusMarkAreas() {
    return {pos_};
}

void CControlUI::SetFloat(bool isFloat) {
    if (float_ != isFloat) {
        float_ = isFloat;
        NeedParentUpdate();
    }
}

void CControlUI::SetPos(RECT rc, bool needInvalidate) {
    rc = ClampRect(rc);
    // An inverted rectangle collapses onto its left or top edge: left 50 and right 30 become 50
    // and 50, width 0.
    if (rc.right < rc.left) {
        rc.right = rc.left;
    }
    if (rc.bottom < rc.top) {
        rc.bottom = rc.top;
    }
    const bool changed = !(rc == pos_);
    pos_ = rc;
    // Being placed settles the request made by NeedUpdate, even when the rectangle stays the same.
    updateNeeded_ = false;
    if (changed && needInvalidate) {
        Invalidate();
    }
}

void CControlUI::SetFixedWidth(int cx) {
    cx = ClampCoordinate(cx);
    // Negative widths are ignored, and an unchanged one costs no new layout. Zero is accepted and
    // takes the fixed width away.
    if (cx >= 0 && fixed_.cx != cx) {
        fixed_.cx = cx;
        NeedParentUpdate();
    }
}

void CControlUI::SetFixedHeight(int cy) {
    cy = ClampCoordinate(cy);
    if (cy >= 0 && fixed_.cy != cy) {
        fixed_.cy = cy;
        NeedParentUpdate();
    }
}

void CControlUI::SetMinWidth(int cx) {
    cx = ClampCoordinate(cx);
    if (cx >= 0) {
        min_.cx = cx;
        NeedParentUpdate();
    }
}

void CControlUI::SetMaxWidth(int cx) {
    cx = ClampCoordinate(cx);
    if (cx >= 0) {
        max_.cx = cx;
        NeedParentUpdate();
    }
}

void CControlUI::SetMinHeight(int cy) {
    cy = ClampCoordinate(cy);
    if (cy >= 0) {
        min_.cy = cy;
        NeedParentUpdate();
    }
}

void CControlUI::SetMaxHeight(int cy) {
    cy = ClampCoordinate(cy);
    if (cy >= 0) {
        max_.cy = cy;
        NeedParentUpdate();
    }
}

void CControlUI::SetPadding(RECT rc) {
    padding_ = ClampRect(rc);
    NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) {
    return fixed_;
}

void CControlUI::SetBkColor(std::uint32_t color) {
    bkColor_ = color;
    Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
    bkImage_ = image;
    // Keeps GetAttribute in step when this is called directly; coming from SetAttribute, it writes
    // the same value again.
    attributes_[L"bkimage"] = image;
    Invalidate();
}

void CControlUI::SetBorderColor(std::uint32_t color) {
    borderColor_ = color;
    Invalidate();
}

// Names are compared exactly, so "Width" is stored but sets no typed state.
void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    attributes_[name] = value;
    if (name == L"name") {
        SetName(value);
    } else if (name == L"text") {
        SetText(value);
    } else if (name == L"tooltip") {
        SetToolTip(value);
    } else if (name == L"userdata") {
        SetUserData(value);
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(value));
    } else if (name == L"keyboard") {
        keyboardEnabled_ = ParseBool(value);
    } else if (name == L"taborder") {
        tabOrder_ = ParseInt(value);
    } else if (name == L"float") {
        SetFloat(ParseBool(value));
    } else if (name == L"pos") {
        const RECT rc = ClampRect(ParseRect(value));
        // The fixed size follows from the rectangle: left 10, top 20, right 110, bottom 50 gives
        // 100 by 30, and an inverted one gives 0. Floating itself is switched on only by the
        // "float" attribute.
        floatPos_ = rc;
        SetFixedWidth(std::max(0, rc.right - rc.left));
        SetFixedHeight(std::max(0, rc.bottom - rc.top));
    } else if (name == L"width") {
        SetFixedWidth(ParseInt(value));
    } else if (name == L"height") {
        SetFixedHeight(ParseInt(value));
    } else if (name == L"minwidth") {
        SetMinWidth(ParseInt(value));
    } else if (name == L"minheight") {
        SetMinHeight(ParseInt(value));
    } else if (name == L"maxwidth") {
        SetMaxWidth(ParseInt(value));
    } else if (name == L"maxheight") {
        SetMaxHeight(ParseInt(value));
    } else if (name == L"padding") {
        SetPadding(ParseRect(value));
    } else if (name == L"bkcolor") {
        SetBkColor(ParseColor(value));
    } else if (name == L"bkimage") {
        SetBkImage(value);
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(value));
    } else if (name == L"bordersize") {
        borderSize_ = ClampCoordinate(ParseInt(value));
    } else if (name == L"borderround") {
        borderRound_ = ClampSize(ParseSize(value));
    }
}

std::wstring CControlUI::GetAttribute(const std::wstring& name) const {
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? std::wstring() : found->second;
}

void CControlUI::ApplyAttributeList(const std::wstring& list) {
    // Applied in the order ParseAttributeList yields them, so a "width" after a "pos" overrides
    // the width taken from the rectangle, and one before it is lost.
    for (const auto& [name, value] : ParseAttributeList(list)) {
        SetAttribute(name, value);
    }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    manager_ = manager;
    parent_ = parent;
    // Both pointers are set first so that DoInit can use them. A null manager detaches the control
    // without initialising it.
    if (init && manager != nullptr) {
        DoInit();
    }
}

bool CControlUI::IsMirrored() const {
    return manager_ != nullptr && manager_->IsLayoutRTL();
}

CControlUI* CControlUI::FindControl(const FindProc& match) {
    return match(this) ? this : nullptr;
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !pos_.contains(pt)) {
        return nullptr;
    }
    return mouseEnabled_ ? this : nullptr;
}

void CControlUI::Event(TEventUI& event) {
    DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            // SetFocus only asks the manager; focused_ and its state bit change together when the
            // two focus events arrive.
            focused_ = true;
            state_ |= UISTATE_FOCUSED;
            Invalidate();
            break;
        case UIEVENT_KILLFOCUS:
            focused_ = false;
            state_ &= ~UISTATE_FOCUSED;
            Invalidate();
            break;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                state_ |= UISTATE_HOT;
                Invalidate();
            }
            break;
        case UIEVENT_MOUSELEAVE:
            state_ &= ~UISTATE_HOT;
            Invalidate();
            break;
        case UIEVENT_TIMER:
            notify(DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            break;
        case UIEVENT_SCROLLWHEEL:
            // Whoever can scroll further up the tree takes the wheel.
            if (parent_ != nullptr) {
                // Going through Event lets the parent's own DoEvent choose between scrolling and
                // passing the event on. At the root it is dropped.
                parent_->Event(event);
            }
            break;
        default:
            break;
    }
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}

bool CControlUI::SetTimer(UINT id, UINT periodMs) {
    if (manager_ == nullptr) {
        return false;
    }
    MessageLoop::Instance().SetControlTimer(manager_, this, id, periodMs);
    return true;
}

void CControlUI::KillTimer(UINT id) {
    // Needs no manager, since the timer is named by control and id, so it can still be stopped
    // after the control was detached.
    MessageLoop::Instance().KillControlTimer(this, id);
}

void CControlUI::Invalidate() {
    if (manager_ != nullptr && IsVisible()) {
        manager_->Invalidate(pos_);
    }
}

void CControlUI::NeedUpdate() {
    updateNeeded_ = true;
    if (manager_ != nullptr) {
        manager_->NeedUpdate();
    }
}

// A changed size can move siblings too, so the parent has to lay out; a root has no parent and
// marks itself.
void CControlUI::NeedParentUpdate() {
    if (parent_ != nullptr) {
        parent_->NeedUpdate();
    } else {
        NeedUpdate();
    }
}

void CControlUI::notify(const wchar_t* type, WPARAM wParam, LPARAM lParam) {
    if (manager_ != nullptr) {
        manager_->SendNotify(this, type, wParam, lParam);
    }
}

}  // namespace ui

namespace ui {

void CControlUI::DoPaint(Canvas& canvas, const RECT& paintRect) {
    const RECT& rc = pos_;
    // Edges that only touch do not overlap: a control ending at x 100 is skipped when the painted
    // area starts at 100. The steps below run back to front, so the border ends up on top.
    if (rc.empty() || rc.right <= paintRect.left || rc.left >= paintRect.right ||
        rc.bottom <= paintRect.top || rc.top >= paintRect.bottom) {
        return;
    }
    PaintBkColor(canvas);
    PaintBkImage(canvas);
    PaintStatusImage(canvas);
    PaintText(canvas);
    PaintBorder(canvas);
}

void CControlUI::PaintBkColor(Canvas& canvas) {
    // The top byte is the alpha: 0x00336699 paints nothing, 0xFF336699 is painted. The default 0
    // therefore means no background.
    if ((bkColor_ >> 24) == 0) {
        return;
    }
    if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        canvas.FillRoundRect(pos_, borderRound_, bkColor_);
    } else {
        canvas.FillRect(pos_, bkColor_);
    }
}

void CControlUI::PaintBkImage(Canvas& canvas) {
    if (!bkImage_.empty()) {
        canvas.DrawImage(pos_, bkImage_);
    }
}

// Empty steps for derived controls to override; DoPaint calls them between background and border,
// so what they draw keeps its place in the order.
void CControlUI::PaintStatusImage(Canvas&) {}

void CControlUI::PaintText(Canvas&) {}

void CControlUI::PaintBorder(Canvas& canvas) {
    // A border size alone shows nothing, because the default colour 0 has a zero top byte.
    if (borderSize_ > 0 && (borderColor_ >> 24) != 0) {
        canvas.DrawBorder(pos_, borderSize_, borderColor_, borderRound_);
    }
}

}  // namespace ui
