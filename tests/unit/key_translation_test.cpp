// Key presses of the windowing system as the toolkit's key messages.
#include <gtest/gtest.h>

#include "platform/ui/gtk/KeyTranslation.h"

using namespace ui;
using ui::gtk::TranslateKey;

namespace {

TEST(KeyTranslationTest, KeysGiveTheirVirtualKeyAndControlCharacter) {
    struct Case {
        std::uint32_t keyval;
        bool control;
        bool alt;
        WPARAM virtualKey;
        wchar_t character;
    };
    const Case cases[] = {
        {0xff08, false, false, VK_BACK, L'\b'},    // Backspace
        {0xff0d, false, false, VK_RETURN, L'\r'},  // Return
        {0xff8d, false, false, VK_RETURN, L'\r'},  // keypad Enter
        {0xff1b, false, false, VK_ESCAPE, 0x1b},   // Escape
        {0xff09, false, false, VK_TAB, L'\t'},     // Tab
        {0xff09, true, false, VK_TAB, 0},          // Ctrl+Tab types nothing
        {0xffff, false, false, VK_DELETE, 0},      // Delete is no character
        {0xff96, false, false, VK_LEFT, 0},        // keypad Left
        {0xff57, false, false, VK_END, 0},
        {'a', false, false, 'A', 0},  // text comes from the input method
        {'A', false, false, 'A', 0},
        {'7', false, false, '7', 0},
        {'v', true, false, 'V', 0x16},  // Ctrl+V: paste
        {'a', true, false, 'A', 0x01},  // Ctrl+A
        {'v', true, true, 'V', 0},      // AltGr/Alt combinations type nothing
        {0x00e9, false, false, 0, 0},   // é: no virtual key, text from the input method
    };
    for (const Case& c : cases) {
        const auto key = TranslateKey(c.keyval, c.control, c.alt);
        EXPECT_EQ(key.virtualKey, c.virtualKey) << std::hex << c.keyval;
        EXPECT_EQ(key.control, c.character) << std::hex << c.keyval;
    }
}

}  // namespace
