// The install progress bar with a light sweeping across its filled part: the "moveforeimage"
// picture moves along the fill every 100 ms while the bar is between its minimum and maximum,
// starts over when it runs out of room, and is gone (timer stopped, picture released) at the
// maximum.
#pragma once

#include "platform/ui/CProgressUI.h"

class CProgressExUI : public ui::CProgressUI {
public:
    static constexpr ui::UINT kSweepTimerId = 1697;
    static constexpr ui::UINT kSweepPeriodMs = 100;

    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintStatusImage(ui::Canvas& canvas) override;
    void DoEvent(ui::TEventUI& event) override;

    const std::wstring& GetMoveForeImage() const { return moveForeImage_; }
    void SetMoveForeImage(const std::wstring& image);
    // The highlight's place in the control at 100 % scale, counted from the bar's start edge
    // (the right one in a right-to-left window); empty before the first sweep.
    const ui::RECT& GetMoveRect() const { return moveRect_; }
    // True while the highlight picture is loaded (and its timer runs).
    bool IsSweepImageLoaded() const { return imageLoaded_; }

private:
    std::wstring moveForeImage_;
    bool imageLoaded_ = false;
    ui::SIZE imageSize_;
    ui::RECT moveRect_;
};
