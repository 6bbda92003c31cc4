/*
 * Adds a lasting selected state to a button and keeps it exclusive within a group. Clicks and the
 * "selected" attribute both end in Selected, which updates the flag and the state bit together,
 * clears the rest of the group, notifies and repaints. The paint methods use the selected look
 * where the skin gives one and otherwise fall back to the button's.
 */
#include "platform/ui/COptionUI.h"

#include "platform/ui/AttributeParser.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"

namespace ui {

std::wstring COptionUI::GetClass() const {
    return L"OptionUI";
}

void* COptionUI::GetInterface(const std::wstring& name) {
    return name == L"Option" ? this : CButtonUI::GetInterface(name);
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
    // Setting the present state again does nothing, so listeners hear of real changes only.
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (selected) {
        state_ |= UISTATE_SELECTED;
    } else {
        state_ &= ~UISTATE_SELECTED;
    }
    // Only selecting touches the group. Clearing the last selected option is allowed and leaves
    // the group with none.
    if (selected && !group_.empty()) {
        CControlUI* root = this;
        while (root->GetParent() != nullptr) {
            root = root->GetParent();
        }
        // Collected first and cleared after the walk, because clearing may notify listeners, and
        // they could change the tree. With A selected and B picked, A's notification comes before
        // B's.
        std::vector<COptionUI*> others;
        root->FindControl([&](CControlUI* c) {
            auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            if (option != nullptr && option != this && option->group_ == group_ &&
                option->selected_) {
                others.push_back(option);
            }
            return false;
        });
        for (COptionUI* other : others) {
            other->Selected(false, triggerEvent);
        }
    }
    if (triggerEvent) {
        notify(DUI_MSGTYPE_SELECTCHANGED);
    }
    Invalidate();
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) {
        return false;
    }
    // Clicking a grouped option that is already selected keeps it selected and sends no
    // "selectchanged".
    Selected(group_.empty() ? !selected_ : true);
    return true;
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"group") {
        SetGroup(value);
    } else if (name == L"selected") {
        // Skin state, not a user action: no notification.
        Selected(ParseBool(value), false);
    }
    CButtonUI::SetAttribute(name, value);
}

void COptionUI::PaintBkColor(Canvas& canvas) {
    const std::uint32_t color =
        selected_ ? ParseColor(GetAttribute(L"selectedbkcolor")) : std::uint32_t{0};
    if ((color >> 24) == 0) {
        CButtonUI::PaintBkColor(canvas);
    } else if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        canvas.FillRoundRect(pos_, borderRound_, color);
    } else {
        canvas.FillRect(pos_, color);
    }
}

void COptionUI::PaintStatusImage(Canvas& canvas) {
    std::wstring image;
    if (selected_) {
        image = (state_ & UISTATE_HOT) != 0 && IsEnabled()
                    ? firstSet({L"selectedhotimage", L"selectedimage"})
                    : GetAttribute(L"selectedimage");
        if (!IsEnabled()) {
            image = firstSet({L"selecteddisabledimage", L"selectedimage"});
        }
    }
    if (image.empty()) {
        CButtonUI::PaintStatusImage(canvas);
        return;
    }
    // The button's own painting is skipped on this path, so the foreground image is drawn here,
    // over the status image.
    canvas.DrawImage(pos_, image);
    const std::wstring fore = GetAttribute(L"foreimage");
    if (!fore.empty()) {
        canvas.DrawImage(pos_, fore);
    }
}

void COptionUI::PaintText(Canvas& canvas) {
    const std::uint32_t color =
        selected_ && IsEnabled() ? ParseColor(GetAttribute(L"selectedtextcolor")) : 0;
    const std::wstring text = GetText();
    if ((color >> 24) == 0 || text.empty()) {
        CButtonUI::PaintText(canvas);
    } else if (showHtml_) {
        canvas.DrawMarkupText(textRect(), text, font_, color, textStyle_);
    } else {
        canvas.DrawText(textRect(), text, font_, color, textStyle_);
    }
}

}  // namespace ui
