// The vertical scroll bar of a scrolling container, combo list or multi-line text: where the
// view stands within its content, a thumb to drag, clicks above or below the thumb for a page,
// the wheel. Its look comes from the skin's <Default name="VScrollBar"> list (width,
// thumbcolor, thumbnormalimage, thumbhotimage, thumbpushedimage, bkcolor).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/UiDefs.h"

namespace ui {

class CPaintManagerUI;
class Canvas;

class VScrollBar {
public:
    // Reads the look from the skin's defaults of the manager (nullptr: built-in look).
    void LoadLook(const CPaintManagerUI* manager);
    int Width() const { return width_; }

    // The bar's track rectangle and the heights of the content and of the visible page.
    void SetGeometry(const RECT& track, int content, int page);
    // True when the content is taller than the page.
    bool IsShown() const { return range() > 0; }
    int Position() const { return position_; }
    // Clamped to 0..Range(); true when it changed.
    bool SetPosition(int position);
    int Range() const { return range(); }
    const RECT& Track() const { return track_; }
    RECT ThumbRect() const;

    // Input over the bar; true when the position changed.
    bool ButtonDown(POINT pt);
    bool MouseMove(POINT pt);
    void ButtonUp() { dragging_ = false; }
    bool IsDragging() const { return dragging_; }
    // A wheel delta (120 per notch, positive = away from the user, scrolling up).
    bool Wheel(int delta);

    void Paint(Canvas& canvas, bool hot) const;

private:
    int range() const { return content_ > page_ ? content_ - page_ : 0; }

    RECT track_;
    int content_ = 0;
    int page_ = 0;
    int position_ = 0;
    bool dragging_ = false;
    int dragOffset_ = 0;
    int width_ = 8;
    std::uint32_t thumbColor_ = 0xFFC0C4C8;
    std::uint32_t trackColor_ = 0;
    std::wstring thumbImage_;
    std::wstring thumbHotImage_;
    std::wstring thumbPushedImage_;
};

}  // namespace ui
