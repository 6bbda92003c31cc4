// Right-to-left layout: one switch on the paint manager mirrors a layout in place. Children,
// paddings, insets, nested containers and floating positions land where a left-to-right layout
// puts them reflected within the parent, and switching back restores every position.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/ui/CControlUI.h"
#include "platform/ui/CDialogBuilder.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CProgressUI.h"

using namespace ui;

namespace {

// 200 x 50: a fixed child with unequal side paddings, a flexible one, a column with an inset
// holding a padded leaf, and a floating child, inside an unequal inset.
constexpr const char* kLayout = R"(<HorizontalLayout inset="10,5,20,5" childpadding="4">
    <Control name="fixed" width="30" padding="6,0,2,0" />
    <Control name="flexible" />
    <VerticalLayout name="column" width="40" inset="4,2,0,0">
        <Control name="leaf" height="10" padding="3,0,5,0" />
        <Progress name="bar" height="6" min="0" max="100" value="25" />
    </VerticalLayout>
    <Control name="floating" float="true" pos="12,8,42,28" />
</HorizontalLayout>)";

class MirroredLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = builder_.CreateFromText(kLayout, nullptr, &manager_);
        ASSERT_TRUE(manager_.AttachDialog(root_));  // the manager owns the tree
    }

    void layOut(bool rtl) {
        manager_.SetLayoutRTL(rtl);
        root_->SetPos(RECT{0, 0, 200, 50});
    }
    RECT pos(const wchar_t* name) const {
        const CControlUI* control =
            root_->FindControl([name](CControlUI* c) { return c->GetName() == name; });
        return control != nullptr ? control->GetPos() : RECT{-1, -1, -1, -1};
    }

    CPaintManagerUI manager_;
    CDialogBuilder builder_;
    CControlUI* root_ = nullptr;
};

TEST_F(MirroredLayoutTest, ChildrenPaddingsInsetsAndFloatsMirrorWithinTheirParent) {
    struct Case {
        const wchar_t* name;
        RECT leftToRight;
        RECT rightToLeft;
    };
    const Case cases[] = {
        // Inner area 10..180: the fixed child after its left padding of 6.
        {L"fixed", RECT{16, 5, 46, 45}, RECT{154, 5, 184, 45}},
        // After the fixed child's right padding (2) and the child padding (4); takes the rest.
        {L"flexible", RECT{52, 5, 136, 45}, RECT{64, 5, 148, 45}},
        {L"column", RECT{140, 5, 180, 45}, RECT{20, 5, 60, 45}},
        // Inside the column's inset (left 4, top 2) with paddings left 3 and right 5.
        {L"leaf", RECT{147, 7, 175, 17}, RECT{25, 7, 53, 17}},
        {L"bar", RECT{144, 17, 180, 23}, RECT{20, 17, 56, 23}},
        // Floating: 12 from the parent's start edge.
        {L"floating", RECT{12, 8, 42, 28}, RECT{158, 8, 188, 28}},
    };
    for (const bool rtl : {false, true, false}) {
        layOut(rtl);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(rtl ? "right to left: " : "left to right: ") +
                         std::string(c.name, c.name + std::wcslen(c.name)));
            const RECT expected = rtl ? c.rightToLeft : c.leftToRight;
            EXPECT_EQ(pos(c.name), expected);
        }
    }
}

TEST_F(MirroredLayoutTest, ProgressFillsFromTheStartEdgeOfTheWindow) {
    auto* bar = static_cast<CProgressUI*>(
        root_->FindControl([](CControlUI* c) { return c->GetName() == L"bar"; }));
    ASSERT_NE(bar, nullptr);
    layOut(false);
    EXPECT_EQ(bar->GetFilledRect(), (RECT{144, 17, 153, 23}));  // a quarter of 36, from the left
    layOut(true);
    EXPECT_EQ(bar->GetFilledRect(), (RECT{47, 17, 56, 23}));  // ending at the bar's right edge
}

}  // namespace
