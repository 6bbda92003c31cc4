// A key press of the windowing system as the toolkit's key messages: the virtual key of
// WM_KEYDOWN and, for keys that type a control character (Backspace, Tab, Return, Escape,
// Ctrl+letter such as Ctrl+V = 0x16), the character of WM_CHAR. Printable characters come from
// the input method instead. Key values are X keysyms (the same numbers GDK uses).
#pragma once

#include <cstdint>

#include "platform/ui/UiDefs.h"

namespace ui::gtk {

struct KeyTranslation {
    WPARAM virtualKey = 0;  // 0: no WM_KEYDOWN
    wchar_t control = 0;    // 0: no WM_CHAR from the key itself
};

KeyTranslation TranslateKey(std::uint32_t keyval, bool controlHeld, bool altHeld);

}  // namespace ui::gtk
