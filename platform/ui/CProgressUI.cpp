#include "platform/ui/CProgressUI.h"

#include <algorithm>

#include "platform/ui/AttributeParser.h"

namespace ui {

std::wstring CProgressUI::GetClass() const {
    return L"ProgressUI";
}

void* CProgressUI::GetInterface(const std::wstring& name) {
    return name == L"Progress" ? this : CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int value) {
    min_ = value;
    max_ = std::max(max_, min_);
    SetValue(value_);
}

void CProgressUI::SetMaxValue(int value) {
    max_ = value;
    min_ = std::min(min_, max_);
    SetValue(value_);
}

void CProgressUI::SetValue(int value) {
    value = std::clamp(value, min_, max_);
    if (value != value_) {
        value_ = value;
        Invalidate();
    }
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"hor") {
        SetHorizontal(ParseBool(value));
    } else if (name == L"min") {
        SetMinValue(ParseInt(value));
    } else if (name == L"max") {
        SetMaxValue(ParseInt(value));
    } else if (name == L"value") {
        SetValue(ParseInt(value));
    }
    CLabelUI::SetAttribute(name, value);
}

}  // namespace ui
