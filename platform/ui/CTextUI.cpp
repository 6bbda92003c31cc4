/*
 * Shows marked-up text and makes its links work by mouse and keyboard. SetText parses the links
 * and drops the old hit areas; PaintText, or GetLinkAreas without drawing, lays the text out and
 * records the areas with the position and direction they hold for. DoEvent tests the pointer
 * against these areas, and mouse and Return both end in ActivateLink, which sends the
 * notification.
 */
#include "platform/ui/CTextUI.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace ui {

CTextUI::CTextUI() {
    textStyle_ = DT_WORDBREAK;
    showHtml_ = true;
}

std::wstring CTextUI::GetClass() const {
    return L"TextUI";
}

void* CTextUI::GetInterface(const std::wstring& name) {
    return name == L"Text" ? this : CLabelUI::GetInterface(name);
}

void CTextUI::SetText(const std::wstring& text) {
    CLabelUI::SetText(text);
    links_ = ParseMarkupLinks(text_);
    // The inner max keeps the upper bound at 0 for a text without links, as std::clamp needs. A
    // focus on link 4 becomes 1 when the new text has two links.
    focusedLink_ = std::clamp(focusedLink_, 0, std::max(0, GetLinkCount() - 1));
    linkAreas_.clear();
    areasValid_ = false;
}

std::wstring CTextUI::GetLinkContent(int index) const {
    if (index < 0 || index >= GetLinkCount()) {
        return {};
    }
    return links_[static_cast<size_t>(index)].url;
}

bool CTextUI::ActivateLink(int index) {
    if (index < 0 || index >= GetLinkCount() || !IsEnabled() || !IsVisible()) {
        return false;
    }
    notify(DUI_MSGTYPE_LINK, static_cast<WPARAM>(index));
    return true;
}

void CTextUI::DoEvent(TEventUI& event) {
    auto linkAt = [this](POINT pt) {
        for (const auto& [index, area] : GetLinkAreas()) {
            if (area.contains(pt)) {
                return index;
            }
        }
        return -1;
    };
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
        // A press records the link without opening it; the release opens it if it lands on the
        // same link, so dragging off cancels the click. A press beside the links leaves
        // focusedLink_ alone.
        pressedLink_ = linkAt(event.ptMouse);
        if (pressedLink_ >= 0) {
            focusedLink_ = pressedLink_;
        }
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN) {
        ActivateLink(focusedLink_);
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP) {
        const int link = linkAt(event.ptMouse);
        if (link >= 0 && link == pressedLink_) {
            ActivateLink(link);
        }
        pressedLink_ = -1;
        return;
    }
    CLabelUI::DoEvent(event);
}

bool CTextUI::TabWithin(bool forward) {
    const int next = focusedLink_ + (forward ? 1 : -1);
    // At either end the focused link stays and false lets the caller go on to another tab stop:
    // with three links, forward from 2 would be 3.
    if (next < 0 || next >= GetLinkCount()) {
        return false;
    }
    focusedLink_ = next;
    Invalidate();
    return true;
}

void CTextUI::FocusEntered(bool forward) {
    focusedLink_ = forward ? 0 : std::max(0, GetLinkCount() - 1);
    Invalidate();
}

std::vector<RECT> CTextUI::FocusMarkAreas() {
    // The mark hugs a link more closely than a button, not to cover the words beside it.
    constexpr int kCloser = 2;
    std::vector<RECT> areas;
    // One link can have several areas with the same index, and each gets a mark. An area from
    // 40,10 to 100,26 is marked from 42,11 to 98,25.
    for (const auto& [link, area] : GetLinkAreas()) {
        if (link == focusedLink_) {
            areas.push_back(
                RECT{area.left + kCloser, area.top + 1, area.right - kCloser, area.bottom - 1});
        }
    }
    return areas;
}

const std::vector<std::pair<int, RECT>>& CTextUI::GetLinkAreas() {
    // The areas follow the layout; when the text was not drawn since it moved or changed, it
    // is laid out again without drawing.
    if (!areasValid_ || !(areasPos_ == pos_) || areasMirrored_ != IsMirrored()) {
        Canvas measuring(nullptr, manager_);
        measuring.DrawMarkupText(textRect(), showHtml_ ? text_ : std::wstring(), font_,
                                 currentTextColor(), textStyle_, linkAreas_);
        areasPos_ = pos_;
        areasValid_ = true;
        areasMirrored_ = IsMirrored();
    }
    // The reference is to the member itself, which SetText and PaintText rewrite, so do not keep
    // it across them.
    return linkAreas_;
}

std::optional<RECT> CTextUI::GetLinkArea(int index) {
    for (const auto& [link, area] : GetLinkAreas()) {
        if (link == index) {
            return area;
        }
    }
    return std::nullopt;
}

void CTextUI::PaintText(Canvas& canvas) {
    if (!showHtml_) {
        CLabelUI::PaintText(canvas);
        linkAreas_.clear();
    } else {
        canvas.DrawMarkupText(textRect(), text_, font_, currentTextColor(), textStyle_, linkAreas_);
    }
    areasPos_ = pos_;
    areasValid_ = true;
    areasMirrored_ = IsMirrored();
}

}  // namespace ui
