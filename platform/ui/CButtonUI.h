// A label that can be pressed: a press and release inside it (or Space/Return while focused)
// sends "click". Hover and pushed states are kept for the renderer; the state images
// (normalimage, hotimage, pushedimage, focusedimage, disabledimage) stay attributes.
#pragma once

#include "platform/ui/CLabelUI.h"

namespace ui {

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    bool Activate() override;
    void DoEvent(TEventUI& event) override;

    std::wstring GetNormalImage() const { return GetAttribute(L"normalimage"); }
    std::wstring GetHotImage() const { return GetAttribute(L"hotimage"); }
    std::wstring GetPushedImage() const { return GetAttribute(L"pushedimage"); }
};

}  // namespace ui
