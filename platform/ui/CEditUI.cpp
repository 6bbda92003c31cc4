#include "platform/ui/CEditUI.h"

#include "platform/ui/AttributeParser.h"

namespace ui {

CEditUI::CEditUI() {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
}

std::wstring CEditUI::GetClass() const {
    return L"EditUI";
}

void* CEditUI::GetInterface(const std::wstring& name) {
    return name == L"Edit" ? this : CLabelUI::GetInterface(name);
}

void CEditUI::SetText(const std::wstring& text) {
    CLabelUI::SetText(text);
    caret_ = text_.size();
}

void CEditUI::SetMaxChar(int maxChar) {
    maxChar_ = maxChar;
    if (maxChar_ >= 0 && text_.size() > static_cast<std::size_t>(maxChar_)) {
        SetText(text_.substr(0, static_cast<std::size_t>(maxChar_)));
    }
}

void CEditUI::DoEvent(TEventUI& event) {
    caret_ = std::min(caret_, text_.size());
    if (event.Type == UIEVENT_BUTTONDOWN) {
        SetFocus();
        return;
    }
    if (event.Type == UIEVENT_CHAR) {
        const wchar_t c = event.chKey;
        if (readOnly_ || !IsEnabled() || c < 0x20 || c == 0x7F) {
            return;
        }
        if (maxChar_ >= 0 && text_.size() >= static_cast<std::size_t>(maxChar_)) {
            return;
        }
        text_.insert(caret_++, 1, c);
        Invalidate();
        notify(DUI_MSGTYPE_TEXTCHANGED);
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN) {
        bool changed = false;
        switch (event.chKey) {
            case VK_BACK:
                if (!readOnly_ && caret_ > 0) {
                    text_.erase(--caret_, 1);
                    changed = true;
                }
                break;
            case VK_DELETE:
                if (!readOnly_ && caret_ < text_.size()) {
                    text_.erase(caret_, 1);
                    changed = true;
                }
                break;
            case VK_LEFT:
                caret_ = caret_ > 0 ? caret_ - 1 : 0;
                break;
            case VK_RIGHT:
                caret_ = std::min(caret_ + 1, text_.size());
                break;
            case VK_HOME:
                caret_ = 0;
                break;
            case VK_END:
                caret_ = text_.size();
                break;
            case VK_RETURN:
                notify(DUI_MSGTYPE_RETURN);
                return;
            default:
                return;
        }
        Invalidate();
        if (changed) {
            notify(DUI_MSGTYPE_TEXTCHANGED);
        }
        return;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == L"password") {
        password_ = ParseBool(value);
    } else if (name == L"maxchar") {
        SetMaxChar(ParseInt(value));
    }
    CLabelUI::SetAttribute(name, value);
}

}  // namespace ui
