/*
 * Pins how skin attribute text turns into colours, integers, rectangles and sizes. Malformed text
 * gives zero or a partial reading, so the expected values also fix where reading stops. The colour
 * and integer tables print the offending input on a mismatch.
 */
#include "platform/ui/AttributeParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/Text.h"

TEST(SkinAttributes, ColoursAreHexWithOptionalAlpha) {
    const struct {
        const wchar_t* text;
        std::uint32_t expected;
    } cases[] = {
        {L"#FF8BD06B", 0xFF8BD06Bu},
        {L"#8BD06B", 0xFF8BD06Bu},    // six digits: opaque
        {L"#008BD06B", 0x008BD06Bu},  // eight digits keep their alpha
        {L"0x8bd06b", 0xFF8BD06Bu},
        {L"  ##0XFFFFFF", 0xFFFFFFFFu},  // spaces and "#" before, then "0x"
        {L"#8BD06", 0x0008BD06u},        // five digits: no alpha added
        {L"#8BD06B7", 0x08BD06B7u},
        {L"#FF8BD06B12", 0xFF8BD06Bu},  // a longer run is read as its first eight digits
        {L"#8BD06Bzz", 0xFF8BD06Bu},
        {L"0x", 0},
        {L"", 0},
        {L"red", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::ParseColor(c.text), c.expected) << platform::Narrow(c.text);
    }
}

// Only spaces and tabs are skipped, so a leading newline gives 0, and a sign must touch its
// digits, so "- 1" gives 0 too. The lower limit is -INT_MAX, one above INT_MIN.
TEST(SkinAttributes, NumbersAllowSpacesAndTabsAndSaturateSymmetrically) {
    const struct {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"12", 12},
        {L" \t-7px", -7},
        {L"+3", 3},
        {L"", 0},
        {L"\n5", 0},
        {L"- 1", 0},
        {L"99999999999", INT_MAX},
        {L"-99999999999", -INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::ParseInt(c.text), c.expected) << platform::Narrow(c.text);
    }
}

TEST(SkinAttributes, RectanglesAndSizesReadEachCommaField) {
    EXPECT_EQ(ui::ParseRect(L"1,2,3,4"), (ui::RECT{1, 2, 3, 4}));
    // A field that doesn't parse becomes 0 without shifting the others: "x3" fills the third
    // member, 4 still lands in the fourth, and the fifth field is dropped.
    EXPECT_EQ(ui::ParseRect(L" 1 , -2,x3,4,5"), (ui::RECT{1, -2, 0, 4}));
    EXPECT_EQ(ui::ParseRect(L"7,8"), (ui::RECT{7, 8, 0, 0}));
    EXPECT_EQ(ui::ParseRect(L""), (ui::RECT{0, 0, 0, 0}));
    const ui::SIZE size = ui::ParseSize(L"640,\t480");
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
    EXPECT_EQ(ui::ParseSize(L"5").cy, 0);
}
