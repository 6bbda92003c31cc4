/*
 * Holds one shared modifier mask, reduced to Shift and Control when set.
 */
#include "platform/ui/KeyboardState.h"

namespace ui {
namespace {

WPARAM gHeldKeys = 0;

}  // namespace

WPARAM HeldModifierKeys() {
    return gHeldKeys;
}

void SetHeldModifierKeys(WPARAM keys) {
    gHeldKeys = keys & (MK_SHIFT | MK_CONTROL);
}

}  // namespace ui
