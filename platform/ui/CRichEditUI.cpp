#include "platform/ui/CRichEditUI.h"

#include "platform/ui/AttributeParser.h"

namespace ui {

CRichEditUI::CRichEditUI() {
    textStyle_ = DT_WORDBREAK;
    maxChar_ = -1;  // licence texts are long
}

std::wstring CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

void* CRichEditUI::GetInterface(const std::wstring& name) {
    return name == L"RichEdit" ? this : CEditUI::GetInterface(name);
}

void CRichEditUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN && wantReturn_ && !readOnly_) {
        text_.insert(std::min(caret_, text_.size()), 1, L'\n');
        ++caret_;
        Invalidate();
        notify(DUI_MSGTYPE_TEXTCHANGED);
        return;
    }
    CEditUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"wantreturn") {
        wantReturn_ = ParseBool(value);
    }
    CEditUI::SetAttribute(name, value);
}

}  // namespace ui
