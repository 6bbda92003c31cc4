// The modifier keys (MK_SHIFT, MK_CONTROL) held at the key message being delivered, as the window
// backend saw them. Key messages do not carry them, so a backend sets them before each one and
// the paint manager copies them into the control's event. UI thread only.
#pragma once

#include "platform/ui/UiDefs.h"

namespace ui {

WPARAM HeldModifierKeys();
void SetHeldModifierKeys(WPARAM keys);

}  // namespace ui
