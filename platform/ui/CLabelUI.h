// A text with its font, colour, alignment and inner padding. With "showhtml" the text carries
// the rich-text markup ({f n}, {c #..}, {a}, {u}, {b}, {i}, {p}, {n}) that the renderer draws.
#pragma once

#include "platform/ui/CControlUI.h"

namespace ui {

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    std::uint32_t GetTextColor() const { return textColor_; }
    void SetTextColor(std::uint32_t color);
    std::uint32_t GetDisabledTextColor() const { return disabledTextColor_; }
    // Index of a font of the paint manager; -1 is the default font.
    int GetFont() const { return font_; }
    void SetFont(int index);
    unsigned GetTextStyle() const { return textStyle_; }
    void SetTextStyle(unsigned style);
    const RECT& GetTextPadding() const { return textPadding_; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return showHtml_; }
    void SetShowHtml(bool showHtml = true);

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintText(Canvas& canvas) override;

protected:
    // Where the text goes: the control's rectangle less the text padding (its left and right
    // exchanged in a right-to-left window).
    RECT textRect() const;
    // The colour for the current state (the disabled colour when disabled and set).
    std::uint32_t currentTextColor() const;

    std::uint32_t textColor_ = 0;
    std::uint32_t disabledTextColor_ = 0;
    int font_ = -1;
    unsigned textStyle_ = DT_VCENTER | DT_SINGLELINE;
    RECT textPadding_;
    bool showHtml_ = false;
};

}  // namespace ui
