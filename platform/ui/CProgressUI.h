// A progress bar from a minimum to a maximum; the value is kept within them. "foreimage" is the
// filled part's image, "hor" the direction.
#pragma once

#include "platform/ui/CLabelUI.h"

namespace ui {

class CProgressUI : public CLabelUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal = true);
    int GetMinValue() const { return min_; }
    void SetMinValue(int value);
    int GetMaxValue() const { return max_; }
    void SetMaxValue(int value);
    int GetValue() const { return value_; }
    void SetValue(int value);
    std::wstring GetForeImage() const { return GetAttribute(L"foreimage"); }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    // The filled part (value over the range) shows "foreimage", stretched over it unless
    // isstretchfore="false" (then cut from the image), or "forecolor".
    void PaintStatusImage(Canvas& canvas) override;
    // The filled part of the bar for the current value, in window coordinates: from the left
    // edge, from the right edge in a right-to-left window, from the bottom when vertical.
    RECT GetFilledRect() const;

private:
    // The filled part relative to the bar, measured from its start edge (never mirrored).
    RECT filledPart() const;

    bool horizontal_ = true;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
};

}  // namespace ui
