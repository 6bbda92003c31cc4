// How a skin image attribute says to draw an image: either a plain file name ("bar.png") or a
// list "file='bar.png' dest='l,t,r,b' source='l,t,r,b' corner='l,t,r,b' fade='0..255'
// hole='true' xtiled='true' ytiled='true' mirror='true'". dest is relative to the control's
// rectangle, source a part of the image, corner the edge widths that keep their size when the
// image is stretched (nine slices); hole leaves the middle slice out. In a right-to-left window
// dest counts from the rectangle's right edge, and an image marked mirror (one that points a
// way: an arrow, a chevron, a fill that grows) is drawn flipped; other pictures never are.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/UiDefs.h"

namespace ui {

struct ImageAttribute {
    std::wstring file;
    std::optional<RECT> dest;
    std::optional<RECT> source;
    RECT corner;
    int fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    bool mirror = false;
};

// The drawing rules of an attribute value; a value without "file=" names the file itself.
// Unknown keys are ignored, malformed numbers read as 0, fade is kept within 0..255, negative
// corners count as 0 and offsets stay within +-100000.
ImageAttribute ParseImageAttribute(const std::wstring& value);

}  // namespace ui
