/*
 * Shows the selected item in a closed box and the items in a list that opens over the window. The
 * items are ordinary children, but childShown ties their visibility to dropped_, and SetPos places
 * them in dropRect_ rather than inside the box. current_ is the selection index, -1 for none, and
 * AddAt and RemoveAt shift it so that it keeps naming the same item. Opening and closing go
 * through setDropped, which also registers the box as the manager's popup. A change of scroll
 * position must be followed by listScrolled, since item rectangles include the offset.
 */
#include "platform/ui/CComboUI.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CListLabelElementUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageAttribute.h"

namespace ui {
namespace {

// The cast from void* relies on the item answering to this name with a pointer of exactly that
// class. Items that do not know the name give nullptr and carry no selected mark.
CListLabelElementUI* asItem(CControlUI* control) {
    return control == nullptr
               ? nullptr
               : static_cast<CListLabelElementUI*>(control->GetInterface(L"ListLabelElement"));
}

}  // namespace

std::wstring CComboUI::GetClass() const {
    return L"ComboUI";
}

void* CComboUI::GetInterface(const std::wstring& name) {
    return name == L"Combo" ? this : CContainerUI::GetInterface(name);
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    if (takeFocus) {
        SetFocus();
    }
    // Returns before the notification, so choosing the same item again succeeds silently.
    if (index == current_) {
        return true;
    }
    const int old = current_;
    // With no selection old is -1, GetItemAt gives nullptr and nothing is unmarked.
    if (CListLabelElementUI* previous = asItem(GetItemAt(old))) {
        previous->Select(false);
    }
    current_ = index;
    if (CListLabelElementUI* item = asItem(GetItemAt(index))) {
        item->Select(true);
    }
    Invalidate();
    if (triggerEvent) {
        notify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
    }
    return true;
}

std::wstring CComboUI::GetText() const {
    const CControlUI* item = GetItemAt(current_);
    return item != nullptr ? item->GetText() : std::wstring();
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    const int before = current_;
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    // Inserting at or before the selection pushes it down: with item 2 selected, an insert at 1
    // makes it 3. With no selection, -1 is below any valid index and stays.
    if (before >= index) {
        ++current_;
    }
    // An item marked selected in the skin becomes the selection.
    if (CListLabelElementUI* item = asItem(control); item != nullptr && item->IsSelected()) {
        // current_ was already shifted, so this finds the old selection and not the new item. No
        // itemselect is sent for a selection made this way.
        if (CListLabelElementUI* previous = asItem(GetItemAt(current_))) {
            previous->Select(false);
        }
        current_ = index;
        item->Select(true);
    }
    return true;
}

bool CComboUI::RemoveAt(int index) {
    if (!CContainerUI::RemoveAt(index)) {
        return false;
    }
    // Removing the selected item leaves nothing selected; removing one before it lowers the index,
    // say from 3 to 2.
    if (index == current_) {
        current_ = -1;
    } else if (index < current_) {
        --current_;
    }
    return true;
}

void CComboUI::RemoveAll() {
    CContainerUI::RemoveAll();
    current_ = -1;
}

bool CComboUI::Activate() {
    if (!CContainerUI::Activate()) {
        return false;
    }
    setDropped(!dropped_);
    if (dropped_) {
        notify(DUI_MSGTYPE_DROPDOWN);
    }
    return true;
}

void CComboUI::CloseDropDown() {
    setDropped(false);
}

void CComboUI::setDropped(bool dropped) {
    // Set before SetInternVisible below, because childShown reads it when the items are shown or
    // hidden.
    dropped_ = dropped;
    if (dropped && current_ >= 0) {
        EnsureItemVisible(current_);  // opens with the selected item in view
    }
    SetInternVisible(internVisible_);  // shows or hides the list items
    // The popup slot is cleared only if this box holds it, so closing one box leaves another's
    // open list alone.
    if (manager_ != nullptr) {
        if (dropped) {
            manager_->SetPopup(this);
        } else if (manager_->GetPopup() == this) {
            manager_->SetPopup(nullptr);
        }
    }
    Invalidate();
}

void CComboUI::DoEvent(TEventUI& event) {
    // While the list can scroll, its bar sees mouse input first. A press it takes returns here and
    // never sets captured, so using the bar does not toggle the list on release.
    if (dropped_ && listBar_.IsShown()) {
        switch (event.Type) {
            case UIEVENT_SCROLLWHEEL:
                // The wheel step is the signed high word of wParam: 0xFF88 there reads as -120.
                // Without the 16-bit cast it would read as 65416.
                if (listBar_.Wheel(static_cast<std::int16_t>((event.wParam >> 16) & 0xFFFF))) {
                    listScrolled();
                }
                return;
            case UIEVENT_BUTTONDOWN:
                if (dropRect_.contains(event.ptMouse)) {
                    if (listBar_.ButtonDown(event.ptMouse)) {
                        listScrolled();
                    }
                    return;
                }
                break;
            case UIEVENT_MOUSEMOVE:
                if (listBar_.IsDragging()) {
                    if (listBar_.MouseMove(event.ptMouse)) {
                        listScrolled();
                    }
                    return;
                }
                break;
            case UIEVENT_BUTTONUP:
                // A drag can end outside the list, so dragging is tested as well as the place.
                if (listBar_.IsDragging() || dropRect_.contains(event.ptMouse)) {
                    listBar_.ButtonUp();
                    return;
                }
                break;
            default:
                break;
        }
    }
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            if (IsEnabled()) {
                state_ |= UISTATE_PUSHED | UISTATE_CAPTURED;
            }
            return;
        case UIEVENT_BUTTONUP:
            if ((state_ & UISTATE_CAPTURED) != 0) {
                state_ &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                if (pos_.contains(event.ptMouse)) {
                    Activate();
                }
            }
            return;
        case UIEVENT_KEYDOWN:
            // With nothing selected, Down picks item 0 and Up does nothing; at either end the keys
            // are swallowed without wrapping.
            if (event.chKey == VK_UP && current_ > 0) {
                SelectItem(current_ - 1);
            } else if (event.chKey == VK_DOWN && current_ + 1 < GetCount()) {
                SelectItem(current_ + 1);
            } else if (event.chKey == VK_RETURN || event.chKey == VK_ESCAPE) {
                if (dropped_ || event.chKey == VK_RETURN) {
                    Activate();
                }
            } else if (event.chKey == VK_SPACE && !dropped_) {
                Activate();
            }
            return;
        case UIEVENT_KILLFOCUS:
            if (dropped_) {
                setDropped(false);
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CComboUI::SetPos(RECT rc, bool needInvalidate) {
    // Goes past CContainerUI::SetPos, which would stretch the items over the box itself.
    CControlUI::SetPos(rc, needInvalidate);
    rc = pos_;  // clamped
    // The open list hangs below the box, one item height each, cut to the drop box height and
    // to the window; it goes above the box when only there it has the room.
    long long sum = 0;
    for (CControlUI* item : items_) {
        // An item without a fixed height takes the height of the box. The placing loop below must
        // measure the same way, or total would not match the rows.
        sum += item->GetFixedHeight() > 0 ? item->GetFixedHeight() : rc.height();
    }
    const int total = ClampCoordinate(sum);
    int visible = total;
    const int limit = ParseSize(GetAttribute(L"dropboxsize")).cy;
    if (limit > 0) {
        visible = std::min(visible, limit);
    }
    int top = rc.bottom;
    if (manager_ != nullptr) {
        if (CWindowWnd* window = CWindowWnd::FromHandle(manager_->GetPaintWindow())) {
            const int windowHeight = ClampCoordinate(window->GetClientSize().cy);
            // With the box at 200 to 224, a list of 150 and a window 300 high, 224 + 150 = 374 is
            // too low but 200 - 150 = 50 fits, so the list starts at 50. With the box at 140 to
            // 164 neither side has room, and the list stays below, cut to 300 - 164 = 136.
            if (rc.bottom + visible > windowHeight && rc.top - visible >= 0) {
                top = rc.top - visible;
            } else if (rc.bottom + visible > windowHeight) {
                visible = std::max(0, windowHeight - rc.bottom);
            }
        }
    }
    dropRect_ = RECT{rc.left, top, rc.right, top + visible};
    // The list's scroll bar runs down its right edge, its left edge in a right-to-left window.
    const bool mirrored = IsMirrored();
    // The track keeps 1 pixel clear of the list's edges, where DoPaintPopup draws its frame.
    RECT track{rc.right - listBar_.Width() - 1, top + 1, rc.right - 1, top + visible - 1};
    // Comes before Position and IsShown are read below, as new geometry can change both.
    listBar_.SetGeometry(mirrored ? MirrorRect(track, rc) : track, total, visible);
    long long y = top - listBar_.Position();
    for (CControlUI* item : items_) {
        const int height = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : rc.height();
        const int right = listBar_.IsShown() ? rc.right - listBar_.Width() - 1 : rc.right;
        const RECT itemRect{rc.left, ClampCoordinate(y), right, ClampCoordinate(y + height)};
        item->SetPos(mirrored ? MirrorRect(itemRect, rc) : itemRect, false);
        y += height;
    }
}

void CComboUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CContainerUI::SetManager(manager, parent, init);
    listBar_.LoadLook(manager);
}

// Scrolls by the least amount needed. With rows of 20, a page of 100 and position 0, item 7 runs
// from 140 to 160, so the position becomes 160 - 100 = 60. The heights are those given by the last
// SetPos.
void CComboUI::EnsureItemVisible(int index) {
    if (index < 0 || index >= GetCount()) {
        return;
    }
    long long sum = 0;
    for (int i = 0; i < index; ++i) {
        sum += items_[i]->GetPos().height();
    }
    const int offset = ClampCoordinate(sum);
    const int height = items_[index]->GetPos().height();
    const int at = listBar_.Position();
    const int page = dropRect_.height();
    if (offset < at) {
        listBar_.SetPosition(offset);
    } else if (offset + height > at + page) {
        listBar_.SetPosition(offset + height - page);
    }
    listScrolled();
}

void CComboUI::listScrolled() {
    SetPos(pos_, false);
    Invalidate();
}

void CComboUI::DoPaint(Canvas& canvas, const RECT& paintRect) {
    // The items belong to the open list, drawn above everything else.
    CControlUI::DoPaint(canvas, paintRect);
}

void CComboUI::PaintStatusImage(Canvas& canvas) {
    std::wstring image;
    const auto firstSet = [this](std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) {
            if (!GetAttribute(name).empty()) {
                return GetAttribute(name);
            }
        }
        return std::wstring();
    };
    if (!IsEnabled()) {
        image = firstSet({L"disabledimage", L"normalimage"});
    } else if ((state_ & UISTATE_PUSHED) != 0 || dropped_) {
        image = firstSet({L"pushedimage", L"hotimage", L"normalimage"});
    } else if ((state_ & UISTATE_HOT) != 0) {
        image = firstSet({L"hotimage", L"normalimage"});
    } else if ((state_ & UISTATE_FOCUSED) != 0) {
        image = firstSet({L"focusedimage", L"normalimage"});
    } else {
        image = GetAttribute(L"normalimage");
    }
    // The box's picture carries its arrow at the end of the line: flipped with the window.
    if (!image.empty()) {
        ImageAttribute attribute = ParseImageAttribute(image);
        attribute.mirror = true;
        // A picture that fails to draw falls through to the plain frame.
        if (canvas.DrawImage(pos_, attribute)) {
            return;
        }
    }
    // No image: a plain frame with a downward arrow at the right (left when mirrored).
    if (borderSize_ <= 0) {
        canvas.DrawBorder(pos_, 1, (state_ & UISTATE_HOT) != 0 ? 0xFF5B9BD5 : 0xFFA0A0A0,
                          borderRound_);
    }
    // With the right edge at 200 the arrow's tip is at 188 and its arms start at 184 and 192,
    // inside the last 22 pixels that PaintText keeps free by default.
    const double cx = IsMirrored() ? pos_.left + 12.0 : pos_.right - 12.0;
    const double cy = pos_.top + pos_.height() / 2.0;
    Pen pen;
    pen.color = IsEnabled() ? 0xFF404040 : 0xFFA0A0A0;
    pen.width = 1.5;
    pen.cap = LineCap::Round;
    canvas.DrawLine(PointF{cx - 4, cy - 2}, PointF{cx, cy + 2}, pen);
    canvas.DrawLine(PointF{cx, cy + 2}, PointF{cx + 4, cy - 2}, pen);
}

void CComboUI::PaintText(Canvas& canvas) {
    const std::wstring text = GetText();
    if (text.empty()) {
        return;
    }
    // A box without its own text padding leaves room for the arrow.
    RECT padding = HasAttribute(L"textpadding") ? ClampRect(ParseRect(GetAttribute(L"textpadding")))
                                                : RECT{4, 0, 22, 0};
    if (IsMirrored()) {
        padding = MirrorSides(padding);
    }
    const RECT rc{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                  pos_.bottom - padding.bottom};
    std::uint32_t color =
        ParseColor(GetAttribute(IsEnabled() ? L"textcolor" : L"disabledtextcolor"));
    // A disabled colour that is missing, unreadable or fully transparent gives way to textcolor.
    if ((color >> 24) == 0) {
        color = ParseColor(GetAttribute(L"textcolor"));
    }
    const int font = HasAttribute(L"font") ? ParseInt(GetAttribute(L"font")) : -1;
    const std::wstring align = GetAttribute(L"align");
    unsigned style = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (align.find(L"center") != std::wstring::npos) {
        style |= DT_CENTER;
    } else if (align.find(L"right") != std::wstring::npos) {
        style |= DT_RIGHT;
    }
    canvas.DrawText(rc, text, font, color, style);
}

void CComboUI::DoPaintPopup(Canvas& canvas) {
    if (!dropped_ || items_.empty()) {
        return;
    }
    const RECT list = GetDropRect();
    std::uint32_t background = 0xFFFFFFFF;
    std::uint32_t border = 0xFFA0A0A0;
    int borderSize = 1;
    // The defaults above hold for whatever dropbox leaves out.
    for (const auto& [name, value] : ParseAttributeList(GetAttribute(L"dropbox"))) {
        if (name == L"bkcolor") {
            background = ParseColor(value);
        } else if (name == L"bordercolor") {
            border = ParseColor(value);
        } else if (name == L"bordersize") {
            borderSize = ParseInt(value);
        }
    }
    canvas.FillRect(list, background);
    // Rows scrolled halfway past an edge are cut here. The bar and then the frame come after the
    // clip is lifted, so they lie over the rows.
    canvas.PushClip(list);
    for (CControlUI* item : items_) {
        if (item->IsVisible()) {
            item->DoPaint(canvas, list);
        }
    }
    canvas.PopClip();
    listBar_.Paint(canvas, false);
    canvas.DrawBorder(list, borderSize, border, SIZE{});
}

CControlUI* CComboUI::FindControlAt(POINT pt) {
    if (!IsVisible()) {
        return nullptr;
    }
    // The list is tested first and apart from pos_, since it hangs outside the box. The bar and
    // any gap between items answer with the combo itself, so its DoEvent receives presses on the
    // bar.
    if (dropped_ && dropRect_.contains(pt)) {
        if (listBar_.IsShown() && listBar_.Track().contains(pt)) {
            return this;
        }
        for (CControlUI* item : items_) {
            if (CControlUI* hit = item->FindControlAt(pt)) {
                return hit;
            }
        }
        return this;
    }
    return pos_.contains(pt) && mouseEnabled_ ? this : nullptr;
}

void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    CContainerUI::SetAttribute(name, value);
}

}  // namespace ui
