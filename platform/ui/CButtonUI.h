// A label that can be pressed: a press and release inside it (or Space/Return while focused)
// sends "click". It draws the image and colours of its state: normalimage, hotimage,
// pushedimage, focusedimage, disabledimage, then foreimage/hotforeimage above them;
// hotbkcolor, pushedbkcolor, disabledbkcolor; hottextcolor, pushedtextcolor, focusedtextcolor.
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
    bool IsTabStop() const override { return IsKeyboardEnabled(); }

    std::wstring GetNormalImage() const { return GetAttribute(L"normalimage"); }
    std::wstring GetHotImage() const { return GetAttribute(L"hotimage"); }
    std::wstring GetPushedImage() const { return GetAttribute(L"pushedimage"); }

    void PaintBkColor(Canvas& canvas) override;
    void PaintStatusImage(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;

protected:
    // The first of the attributes that is set, else an empty text.
    std::wstring firstSet(std::initializer_list<const wchar_t*> names) const;
    // The state image for hot, pushed, focused, disabled or normal.
    std::wstring stateImage() const;
    std::uint32_t stateTextColor() const;
};

}  // namespace ui
