/*
 * Turns a keysym and the Ctrl and Alt state into a virtual key and a control character, keeping no
 * state between calls. Named keys return straight from the switch, with keypad keys sharing the
 * case of their main-block twins. Letters and digits pass on to the arithmetic after it, and a
 * keysym that fits neither leaves with both fields 0.
 */
#include "platform/ui/gtk/KeyTranslation.h"

namespace ui::gtk {
namespace {

// X keysyms of the keys the controls react to.
enum : std::uint32_t {
    kBackSpace = 0xff08,
    kTab = 0xff09,
    kLeftTab = 0xfe20,
    kReturn = 0xff0d,
    kEscape = 0xff1b,
    kHome = 0xff50,
    kLeft = 0xff51,
    kUp = 0xff52,
    kRight = 0xff53,
    kDown = 0xff54,
    kEnd = 0xff57,
    kDelete = 0xffff,
    kKeypadEnter = 0xff8d,
    kKeypadHome = 0xff95,
    kKeypadLeft = 0xff96,
    kKeypadUp = 0xff97,
    kKeypadRight = 0xff98,
    kKeypadDown = 0xff99,
    kKeypadEnd = 0xff9c,
    kKeypadDelete = 0xff9f,
};

}  // namespace

KeyTranslation TranslateKey(std::uint32_t keyval, bool controlHeld, bool altHeld) {
    KeyTranslation key;
    switch (keyval) {
        case kBackSpace:
            // Alt drops only the character; the virtual key is still reported.
            return {VK_BACK, altHeld ? L'\0' : L'\b'};
        case kTab:
        // Shift+Tab arrives as a keysym of its own. Both give VK_TAB, and the result does not say
        // which one it was.
        case kLeftTab:
            return {VK_TAB, altHeld || controlHeld ? L'\0' : L'\t'};
        case kReturn:
        case kKeypadEnter:
            return {VK_RETURN, altHeld ? L'\0' : L'\r'};
        case kEscape:
            return {VK_ESCAPE, altHeld ? L'\0' : L'\x1b'};
        case kHome:
        case kKeypadHome:
            return {VK_HOME, 0};
        case kEnd:
        case kKeypadEnd:
            return {VK_END, 0};
        case kLeft:
        case kKeypadLeft:
            return {VK_LEFT, 0};
        case kRight:
        case kKeypadRight:
            return {VK_RIGHT, 0};
        case kUp:
        case kKeypadUp:
            return {VK_UP, 0};
        case kDown:
        case kKeypadDown:
            return {VK_DOWN, 0};
        case kDelete:
        case kKeypadDelete:
            return {VK_DELETE, 0};
        // Space needs its own case because the range tests below cover only letters and digits.
        case ' ':
            return {VK_SPACE, 0};
        default:
            break;
    }
    // Letters and digits have their ASCII capital as virtual key.
    std::uint32_t upper = keyval;
    if (keyval >= 'a' && keyval <= 'z') {
        upper = keyval - 'a' + 'A';
    }
    // For example 'v' (0x76) becomes 0x56, the virtual key; with Ctrl alone, 0x56 - 0x41 + 1 gives
    // 0x16. Digits never yield a control character, nor does Ctrl together with Alt.
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) {
        key.virtualKey = upper;
        if (controlHeld && !altHeld && upper >= 'A' && upper <= 'Z') {
            key.control = static_cast<wchar_t>(upper - 'A' + 1);  // Ctrl+A = 1 ... Ctrl+Z = 26
        }
    }
    return key;
}

}  // namespace ui::gtk
