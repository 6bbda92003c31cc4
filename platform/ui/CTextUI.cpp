#include "platform/ui/CTextUI.h"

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
    linkAreas_.clear();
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
        for (const auto& [index, area] : linkAreas_) {
            if (area.contains(pt)) {
                return index;
            }
        }
        return -1;
    };
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
        pressedLink_ = linkAt(event.ptMouse);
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

}  // namespace ui
