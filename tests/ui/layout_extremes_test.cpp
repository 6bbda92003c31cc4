// A skin is outside input: whatever sizes, paddings and insets it names (the attribute reader
// saturates numbers at the int limits), the layout is defined. Every control ends inside the
// coordinate range with its corners in order, and the flow keeps its order, in either direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ZipWriter.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CDialogBuilder.h"
#include "platform/ui/CPaintManagerUI.h"
#include "tests/support/TempDir.h"

using namespace ui;

namespace {

// The extreme values as attribute text, spliced into the layouts below. 2147483647 is the largest
// int and -2147483647 is one above the smallest, so negating either still fits an int.
const std::string kMax = "2147483647";
const std::string kMin = "-2147483647";

// Joins the copies with nothing between them; a count of zero or less gives an empty string.
std::string repeated(const std::string& item, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += item;
    }
    return text;
}

// The callback answers false for each control, so the search never stops early and hands over the
// whole tree. The root comes first in the list, which flowsInOrder relies on. The pointers are
// borrowed and hold only while the tree lives.
std::vector<CControlUI*> allControls(CControlUI* root) {
    std::vector<CControlUI*> controls;
    root->FindControl([&controls](CControlUI* control) {
        controls.push_back(control);
        return false;
    });
    return controls;
}

// Children of the first container below the root, in order: down, across, or across from the
// right in a right-to-left window.
bool flowsInOrder(const std::vector<CControlUI*>& controls, bool vertical, bool rtl) {
    // Index 0 is the root and index 1 its first child, so the first pair compared is 1 and 2.
    // Equal edges count as in order, because children pushed to the limit end up sharing one
    // coordinate.
    for (size_t i = 2; i < controls.size(); ++i) {
        const RECT& before = controls[i - 1]->GetPos();
        const RECT& after = controls[i]->GetPos();
        if (vertical ? after.top < before.top
            : rtl    ? after.right > before.right
                     : after.left < before.left) {
            return false;
        }
    }
    return true;
}

class LayoutExtremesTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so both tests share the
    // archive. In it self.xml includes itself, and font.xml gives Label a default height of
    // 9999999999, which no 32-bit int holds.
    static void SetUpTestSuite() {
        // The archive the layout fuzz target builds against, so its finding replays as it was.
        const auto zip = platform::BuildZip(
            {{"self.xml", "<Include source=\"self.xml\" count=\"3\"/>"},
             {"font.xml",
              "<Global><Font id=\"1\" name=\"a\" size=\"-5\"/><Default name=\"Label\" "
              "value=\"height=&quot;9999999999&quot; padding=&quot;-1,-2&quot;\"/></Global>"},
             {"page.xml",
              "<VerticalLayout><Label name=\"x\" float=\"true\" pos=\"5,5,-10,-10\"/>"
              "</VerticalLayout>"}});
        // The archive is tested before it is dereferenced, so a failed build is reported here as a
        // failure.
        ASSERT_TRUE(zip && CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
    }
};

}  // namespace

TEST_F(LayoutExtremesTest, AnySizesPaddingsAndInsetsGiveADefinedLayout) {
    const std::string fuzzFinding =
        bltest::ReadFile(std::string(BL_SOURCE_DIR) +
                         "/tests/fuzz/corpus/layout_builder_fuzz/regression-huge-minwidth.xml");
    const struct {
        const char* what;
        std::string xml;
        // 0 leaves the order unchecked. That is for trees where neighbours in the flat list may be
        // parent and child, or where negative paddings and floating positions can put a later
        // control before an earlier one.
        int flow;  // 1 vertical, 2 horizontal: the root's children keep their order
    } cases[] = {
        {"the fuzzer's layout", fuzzFinding, 0},
        {"a minimum width past the limit",
         "<HorizontalLayout><Control minwidth=\"333333333333340\"/><Control width=\"10\"/>"
         "<Control/></HorizontalLayout>",
         2},
        {"two hundred children of the largest height",
         "<VerticalLayout>" + repeated("<Control height=\"" + kMax + "\"/>", 200) +
             "</VerticalLayout>",
         1},
        {"two hundred children of the largest minimum width",
         "<HorizontalLayout>" + repeated("<Control minwidth=\"" + kMax + "\"/>", 200) +
             "</HorizontalLayout>",
         2},
        {"the largest child padding",
         "<VerticalLayout childpadding=\"" + kMax + "\">" + repeated("<Control/>", 3) +
             "</VerticalLayout>",
         1},
        {"the smallest child padding",
         "<HorizontalLayout childpadding=\"" + kMin + "\">" +
             repeated("<Control width=\"5\"/>", 3) + "</HorizontalLayout>",
         0},
        {"paddings at both limits",
         "<VerticalLayout>" +
             repeated("<Control height=\"5\" padding=\"" + kMin + "," + kMin + "," + kMax + "," +
                          kMax + "\"/><Control padding=\"" + kMax + "," + kMax + "," + kMin + "," +
                          kMin + "\"/>",
                      3) +
             "</VerticalLayout>",
         0},
        {"insets at both limits",
         "<VerticalLayout inset=\"" + kMin + "," + kMax + "," + kMin + "," + kMax +
             "\"><HorizontalLayout inset=\"" + kMax + "," + kMin + "," + kMax + "," + kMin +
             "\"><Control/><Control width=\"" + kMax +
             "\"/></HorizontalLayout>"
             "<TabLayout inset=\"" +
             kMax + "," + kMax + "," + kMax + "," + kMax +
             "\"><Control/></TabLayout></VerticalLayout>",
         0},
        {"minimum above maximum",
         "<VerticalLayout><Control minheight=\"" + kMax + "\" maxheight=\"3\" minwidth=\"" + kMax +
             "\" maxwidth=\"" + kMin + "\"/><Control/></VerticalLayout>",
         1},
        {"floating controls at both limits",
         "<Container><Control float=\"true\" pos=\"" + kMin + "," + kMin + "," + kMax + "," + kMax +
             "\"/><Control float=\"true\" pos=\"" + kMax + "," + kMax + "," + kMin + "," + kMin +
             "\"/><Control float=\"true\" pos=\"" + kMax + ",0," + kMax + ",9\" width=\"" + kMax +
             "\"/></Container>",
         0},
        {"a scrolled list of the largest children",
         "<VerticalLayout vscrollbar=\"true\">" +
             repeated("<Control height=\"" + kMax + "\"/>", 20) + "</VerticalLayout>",
         1},
    };
    // The second place is wider than an int can express: 2147483647 minus -2147483647 is
    // 4294967294, so a plain int subtraction of its edges would overflow.
    for (const RECT& place :
         {RECT{0, 0, 650, 560}, RECT{-2147483647, -2147483647, 2147483647, 2147483647}}) {
        for (const auto& c : cases) {
            // Manager, builder and tree are made anew for each place, case and direction, so no
            // layout state carries over. The direction is set before the tree is built and laid
            // out.
            for (const bool rtl : {false, true}) {
                CPaintManagerUI manager;
                manager.SetLayoutRTL(rtl);
                CDialogBuilder builder;
                CControlUI* root = builder.CreateFromText(c.xml, nullptr, &manager);
                ASSERT_TRUE(manager.AttachDialog(root)) << c.what;  // deleted with the manager
                root->SetPos(place);
                const std::vector<CControlUI*> controls = allControls(root);
                for (CControlUI* control : controls) {
                    const RECT& rc = control->GetPos();
                    for (int v : {rc.left, rc.top, rc.right, rc.bottom}) {
                        EXPECT_LE(v, kCoordinateLimit) << c.what;
                        EXPECT_GE(v, -kCoordinateLimit) << c.what;
                    }
                    // Equal edges pass: a control squeezed to zero width or height is still well
                    // formed.
                    EXPECT_LE(rc.left, rc.right) << c.what;
                    EXPECT_LE(rc.top, rc.bottom) << c.what;
                }
                if (c.flow != 0) {
                    EXPECT_TRUE(flowsInOrder(controls, c.flow == 1, rtl))
                        << c.what << (rtl ? ", right to left" : "");
                }
                // The result is not looked at. The call only sends a hit test through the extreme
                // rectangles, which has to get through them as the layout did.
                root->FindControlAt(POINT{100, 100});
            }
        }
    }
}

// Pins exact numbers where the table above checks only bounds. The wide control starts at 0 and
// its minimum width reaches the limit, so its right edge is kCoordinateLimit and the next control
// starts right there.
TEST_F(LayoutExtremesTest, SizesPastTheLimitSaturateAndTheFlowGoesOn) {
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(
        "<HorizontalLayout><Control name=\"wide\" minwidth=\"333333333333340\"/>"
        "<Control name=\"next\" width=\"10\"/></HorizontalLayout>",
        nullptr, &manager);
    ASSERT_NE(root, nullptr);
    root->SetPos(RECT{0, 0, 650, 560});
    const std::vector<CControlUI*> controls = allControls(root);
    // The layout and its two children; the check must stop the test, since the lines below index
    // the list.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[1]->GetPos().left, 0);
    EXPECT_EQ(controls[1]->GetPos().right, kCoordinateLimit);
    EXPECT_EQ(controls[2]->GetPos().left, kCoordinateLimit);
    EXPECT_EQ(controls[2]->GetPos().height(), 560);
    // This tree was never attached to the manager, so the test owns it and deletes it, unlike the
    // attached trees above.
    delete root;
}
