/*
 * Owns a list of child controls and passes layout, visibility, painting, hit testing and searches
 * down to them. The order of items_ serves them all: children are placed and painted in order and
 * hit-tested in reverse. A child is shown when the container is visible and childShown allows its
 * index. Layout works from pos_, so the base SetPos stores the rectangle before any child is
 * placed. layoutLinear, which forms a row or column, subtracts the scroll position, so a new
 * position takes effect through scrolled, which lays out again.
 */
#include "platform/ui/CContainerUI.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"

namespace ui {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
    // Children first, while this container and its manager are still whole.
    std::vector<CControlUI*> items;
    // items_ is empty while the children die, so code that looks into this container from a
    // child's destructor meets no deleted sibling.
    items.swap(items_);
    for (CControlUI* item : items) {
        delete item;
    }
}

std::wstring CContainerUI::GetClass() const {
    return L"ContainerUI";
}

void* CContainerUI::GetInterface(const std::wstring& name) {
    return name == L"Container" ? this : CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return items_[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(const CControlUI* control) const {
    const auto found = std::find(items_.begin(), items_.end(), control);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    const int current = GetItemIndex(control);
    if (current < 0 || index < 0 || index >= GetCount()) {
        return false;
    }
    // index is the place after the move. From A B C D, moving A to 2 leaves B C D and then gives B
    // C A D; the last index still fits the shortened list as an append.
    items_.erase(items_.begin() + current);
    items_.insert(items_.begin() + index, control);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    // An index equal to the count appends. After a false return the control has not been stored
    // and still belongs to the caller.
    if (control == nullptr || index < 0 || index > GetCount()) {
        return false;
    }
    items_.insert(items_.begin() + index, control);
    // init is passed as true only when this container already has a manager.
    control->SetManager(manager_, this, manager_ != nullptr);
    control->SetInternVisible(IsVisible() && childShown(index));
    // Later children of a tab layout may need hiding again after the insertion.
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetInternVisible(IsVisible() && childShown(i));
    }
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control) {
    const int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index);
}

bool CContainerUI::RemoveAt(int index) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) {
        return false;
    }
    // Taken off the list first, so nothing reached from the deletion can find the control here.
    items_.erase(items_.begin() + index);
    if (autoDestroy_) {
        delete control;
    } else {
        // The caller keeps the control in this mode. The manager is told while the link still
        // stands, then both links are cut.
        if (manager_ != nullptr) {
            manager_->ReapObjects(control);
        }
        control->SetManager(nullptr, nullptr, false);
    }
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    // Goes from the end, so no items shift, and through the virtual RemoveAt, which lets a derived
    // class keep its own index right.
    while (!items_.empty()) {
        RemoveAt(GetCount() - 1);
    }
}

void CContainerUI::SetInset(RECT rc) {
    inset_ = ClampRect(rc);
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    childPadding_ = ClampCoordinate(padding);
    NeedUpdate();
}

CControlUI* CContainerUI::FindSubControl(const std::wstring& name) {
    // Looks through the children in order, so the first of several equal names wins; the
    // container's own name is not compared.
    for (CControlUI* item : items_) {
        CControlUI* found =
            item->FindControl([&name](CControlUI* c) { return c->GetName() == name; });
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// Lets a derived class hide children by index; CComboUI answers with dropped_.
bool CContainerUI::childShown(int) const {
    return true;
}

void CContainerUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetInternVisible(IsVisible() && childShown(i));
    }
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    // IsVisible is read after the base call, so the children get the new state. CComboUI also
    // calls this with its flag unchanged, to pass on a new childShown answer.
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetInternVisible(IsVisible() && childShown(i));
    }
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    for (CControlUI* item : items_) {
        item->SetManager(manager, this, init);
    }
    CControlUI::SetManager(manager, parent, init);
    // manager is nullptr when RemoveAt detaches the container, so LoadLook has to cope with that.
    scrollBar_.LoadLook(manager);
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"inset") {
        SetInset(ParseRect(value));
    } else if (name == L"childpadding") {
        SetChildPadding(ParseInt(value));
    } else if (name == L"vscrollbar") {
        vscroll_ = ParseBool(value);
        NeedUpdate();
    }
    CControlUI::SetAttribute(name, value);
}

void CContainerUI::layoutFloat(CControlUI* child) {
    const RECT& rel = child->GetFloatPos();
    // The float position counts from the container's corner, without the inset. In a container at
    // 100,50 the rectangle 10,5,60,25 with no size wish lands at 110,55,160,75. A wished width or
    // height replaces that of the rectangle, each on its own.
    const long long left = static_cast<long long>(pos_.left) + rel.left;
    const long long top = static_cast<long long>(pos_.top) + rel.top;
    const SIZE size = child->EstimateSize(SIZE{pos_.width(), pos_.height()});
    const long long width = size.cx > 0 ? size.cx : rel.width();
    const long long height = size.cy > 0 ? size.cy : rel.height();
    placeChild(child, RECT{ClampCoordinate(left), ClampCoordinate(top),
                           ClampCoordinate(left + width), ClampCoordinate(top + height)});
}

// Children are placed as in a left-to-right window, then reflected within this container when
// the window runs right to left. Each level reflects within its own rectangle, which itself
// was reflected within its parent, so the whole tree ends up mirrored.
void CContainerUI::placeChild(CControlUI* child, const RECT& rc) {
    // In a container from 0 to 200, a child at 10 to 60 is reflected to 140 to 190.
    child->SetPos(IsMirrored() ? MirrorRect(rc, pos_) : rc, false);
}

// A plain container stacks every child over its whole inner area.
void CContainerUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    const RECT inner = innerRect();
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            layoutFloat(item);
            continue;
        }
        const RECT& pad = item->GetPadding();
        // Stored coordinates and paddings are clamped, so these sums fit an int.
        placeChild(item, RECT{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                              inner.bottom - pad.bottom});
    }
}

RECT CContainerUI::innerRect() const {
    return ClampRect(RECT{pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right,
                          pos_.bottom - inset_.bottom});
}

// Sums over the children (used space, the cursor) are taken in long long: a child count times
// the largest size does not fit an int.
void CContainerUI::layoutLinear(bool vertical) {
    const RECT inner = innerRect();
    const int mainAvailable = vertical ? inner.height() : inner.width();
    const int crossAvailable = vertical ? inner.width() : inner.height();
    auto mainOf = [vertical](SIZE s) { return vertical ? s.cy : s.cx; };
    auto crossOf = [vertical](SIZE s) { return vertical ? s.cx : s.cy; };
    auto clampMain = [vertical](CControlUI* c, int v) {
        const int lo = vertical ? c->GetMinHeight() : c->GetMinWidth();
        const int hi = vertical ? c->GetMaxHeight() : c->GetMaxWidth();
        // The minimum wins over a smaller maximum: limits of 50 and 30 give 50.
        return std::max(lo, std::min(v, hi));
    };
    auto clampCross = [vertical](CControlUI* c, int v) {
        const int lo = vertical ? c->GetMinWidth() : c->GetMinHeight();
        const int hi = vertical ? c->GetMaxWidth() : c->GetMaxHeight();
        return std::max(lo, std::min(v, hi));
    };

    // The first pass adds up what the children need, with flexible ones, whose wish along the main
    // axis is 0 or less, counted at their minimum. Entries of hidden and floating children are
    // never read later.
    std::vector<SIZE> wishes(items_.size());
    long long used = 0;
    int flexible = 0;
    int shown = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        CControlUI* child = items_[i];
        if (!child->IsVisible() || child->IsFloat()) {
            continue;
        }
        ++shown;
        wishes[i] = child->EstimateSize(SIZE{inner.width(), inner.height()});
        const RECT& pad = child->GetPadding();
        used += vertical ? static_cast<long long>(pad.top) + pad.bottom
                         : static_cast<long long>(pad.left) + pad.right;
        if (mainOf(wishes[i]) <= 0) {
            ++flexible;
            used += vertical ? child->GetMinHeight() : child->GetMinWidth();
        } else {
            used += clampMain(child, mainOf(wishes[i]));
        }
    }
    if (shown > 1) {
        used += static_cast<long long>(childPadding_) * (shown - 1);
    }
    // Space for the flexible children, on top of their minimum sizes.
    const long long spare = std::max(0LL, mainAvailable - used);
    // spare is zero when the children already need more than there is; flexible ones then stay at
    // their minimum and the rest runs over the end.
    int flexibleLeft = flexible;
    long long spareLeft = spare;

    const bool scrolling = vertical && vscroll_;
    long long cursor = vertical ? inner.top : inner.left;
    if (scrolling) {
        // Scrolling is a shifted start; the content height below adds the position back.
        cursor -= scrollBar_.Position();
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        CControlUI* child = items_[i];
        if (!child->IsVisible()) {
            continue;
        }
        if (child->IsFloat()) {
            layoutFloat(child);
            continue;
        }
        const RECT& pad = child->GetPadding();
        int main;
        if (mainOf(wishes[i]) <= 0) {
            const int minimum = vertical ? child->GetMinHeight() : child->GetMinWidth();
            // The last flexible child takes what is left, so rounding loses nothing: 100 over
            // three gives 33, 33 and 34. If the first is held to 20 by its maximum, the second
            // still gets 33 and the last 47.
            const long long share = flexibleLeft > 1 ? spare / flexible : spareLeft;
            main = clampMain(child, ClampCoordinate(minimum + share));
            spareLeft -= main - minimum;
            --flexibleLeft;
        } else {
            main = clampMain(child, mainOf(wishes[i]));
        }
        const int crossPad = vertical ? pad.left + pad.right : pad.top + pad.bottom;
        int cross = crossOf(wishes[i]) > 0 ? crossOf(wishes[i])
                                           : ClampCoordinate(crossAvailable - crossPad);
        cross = clampCross(child, cross);
        RECT rc;
        if (vertical) {
            cursor += pad.top;
            const int crossStart = inner.left + pad.left;
            rc = RECT{crossStart, ClampCoordinate(cursor), ClampCoordinate(crossStart + cross),
                      ClampCoordinate(cursor + main)};
            cursor += static_cast<long long>(main) + pad.bottom + childPadding_;
        } else {
            cursor += pad.left;
            const int crossStart = inner.top + pad.top;
            rc = RECT{ClampCoordinate(cursor), crossStart, ClampCoordinate(cursor + main),
                      ClampCoordinate(crossStart + cross)};
            cursor += static_cast<long long>(main) + pad.right + childPadding_;
        }
        placeChild(child, rc);
    }
    if (scrolling) {
        // The cursor has moved one gap past the last child. Children of 50 and 60 with a gap of 10
        // leave it 130 past the start, and dropping that gap gives 120.
        const int content = ClampCoordinate(cursor + scrollBar_.Position() - inner.top -
                                            (shown > 0 ? childPadding_ : 0));
        // The bar runs down the right edge, centred in the right inset when there is room.
        const int width = scrollBar_.Width();
        // With a right inset of 20 and a bar 8 wide, (20 - 8) / 2 = 6 pixels stay free on each
        // side; a bar wider than the inset sits flush with the edge.
        const int right = pos_.right - std::max(0, (inset_.right - width) / 2);
        const int before = scrollBar_.Position();
        // In a right-to-left window it runs down the left edge instead.
        RECT track{right - width, inner.top, right, inner.bottom};
        if (IsMirrored()) {
            track = MirrorRect(track, pos_);
        }
        scrollBar_.SetGeometry(track, content, inner.height());
        // The content height does not depend on the position, so the repeated pass starts at the
        // corrected one and has no reason to move it again.
        if (scrollBar_.Position() != before) {
            layoutLinear(vertical);  // the content shrank below the old position
        }
    }
}

void CContainerUI::SetScrollPos(int y) {
    if (scrollBar_.SetPosition(y)) {
        scrolled();
    }
}

void CContainerUI::scrolled() {
    // Goes through the virtual SetPos with the same rectangle, so a derived class's own layout
    // places the children at the new offset.
    SetPos(pos_, false);
    Invalidate();
}

void CContainerUI::DoEvent(TEventUI& event) {
    // With the bar shown, these mouse events stop here whether or not it moved; without it they
    // reach the base class.
    if (vscroll_ && scrollBar_.IsShown()) {
        switch (event.Type) {
            case UIEVENT_SCROLLWHEEL:
                if (scrollBar_.Wheel(static_cast<std::int16_t>((event.wParam >> 16) & 0xFFFF))) {
                    scrolled();
                }
                return;
            case UIEVENT_BUTTONDOWN:
            case UIEVENT_DBLCLICK:
                if (scrollBar_.ButtonDown(event.ptMouse)) {
                    scrolled();
                }
                return;
            case UIEVENT_MOUSEMOVE:
                if (scrollBar_.MouseMove(event.ptMouse)) {
                    scrolled();
                }
                return;
            case UIEVENT_BUTTONUP:
                scrollBar_.ButtonUp();
                Invalidate();
                return;
            default:
                break;
        }
    }
    CControlUI::DoEvent(event);
}

CControlUI* CContainerUI::FindControl(const FindProc& match) {
    if (match(this)) {
        return this;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (CControlUI* found = items_[i]->FindControl(match)) {
            return found;
        }
    }
    return nullptr;
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    // A child that sticks out of the container cannot be hit there, which matches the clipping in
    // DoPaint.
    if (!IsVisible() || !pos_.contains(pt)) {
        return nullptr;
    }
    if (vscroll_ && scrollBar_.IsShown() && scrollBar_.Track().contains(pt)) {
        return this;
    }
    // Later children lie on top; floating children are tested before the flow.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if ((*it)->IsFloat()) {
            if (CControlUI* hit = (*it)->FindControlAt(pt)) {
                return hit;
            }
        }
    }
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (!(*it)->IsFloat()) {
            if (CControlUI* hit = (*it)->FindControlAt(pt)) {
                return hit;
            }
        }
    }
    // With the mouse disabled here the children can still be hit, and only the bare area lets the
    // point through.
    return mouseEnabled_ ? this : nullptr;
}

}  // namespace ui

namespace ui {

void CContainerUI::DoPaint(Canvas& canvas, const RECT& paintRect) {
    const RECT& rc = pos_;
    // Right and bottom edges are exclusive: a container ending at 100 has nothing to draw in an
    // area starting at 100.
    if (rc.empty() || rc.right <= paintRect.left || rc.left >= paintRect.right ||
        rc.bottom <= paintRect.top || rc.top >= paintRect.bottom) {
        return;
    }
    CControlUI::DoPaint(canvas, paintRect);
    // Children are cut to the container's rectangle. The bar is drawn after the clip is removed
    // and lies over them.
    canvas.PushClip(rc);
    for (int i = 0; i < GetCount(); ++i) {
        if (childShown(i) && items_[i]->IsVisible()) {
            items_[i]->DoPaint(canvas, paintRect);
        }
    }
    canvas.PopClip();
    if (vscroll_) {
        scrollBar_.Paint(canvas, (state_ & UISTATE_HOT) != 0);
    }
}

}  // namespace ui
