// The toolkit's keyboard, headless: Tab and Shift+Tab walk the tab stops in focus order, Return
// and Space press the focused control, Escape closes an open list or is left to the window; the
// focus mark the renderer draws (mirrored in a right-to-left window); a window's own drop shadow;
// and windows kept within the display's work area.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/ZipWriter.h"
#include "platform/ui/Backend.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CTextUI.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/OffscreenImage.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WindowRenderer.h"

using namespace ui;

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000;

// The window's own buttons come last (taborder), hidden, disabled and folded-away controls
// never, a text takes the focus once per link.
const char* kForm = R"(<Window size="300,260" focuscolor="#FFFF0000">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Control/>
      <Button name="closebtn" width="30" taborder="1"/>
    </HorizontalLayout>
    <Button name="go" height="30" padding="40,10,40,0" bkcolor="#FF30A030"/>
    <Label name="label" height="20"/>
    <CheckBox name="agree" width="16" height="16" padding="20,10,0,0"/>
    <Text name="links" height="20" padding="20,4,0,0" text="{a}one{/a} and {a}two{/a}"/>
    <Button name="hidden" height="10" visible="false"/>
    <Button name="disabled" height="10" enabled="false"/>
    <Button name="quiet" height="10" keyboard="false"/>
    <Combo name="list" height="24" padding="20,4,20,0">
      <ListLabelElement text="A" selected="true"/>
      <ListLabelElement text="B"/>
    </Combo>
    <Edit name="entry" height="24" padding="20,4,20,0"/>
    <Control/>
    <Button name="folded" height="30" padding="0,300,0,0"/>
  </VerticalLayout>
</Window>)";

const char* kShadowed = R"(<Window size="200,100" dropshadow="8" shadowcolor="#80000000"
    roundcorner="8,8">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF"/>
</Window>)";

class FormWindow : public WindowImplBase {
public:
    explicit FormWindow(std::wstring skin = L"Form.xml") : skin_(std::move(skin)) {
        BindNotify(DUI_MSGTYPE_LINK,
                   [this](TNotifyUI& msg) { links.push_back(static_cast<int>(msg.wParam)); });
    }
    std::wstring GetWindowClassName() const override { return L"FormWnd"; }
    std::wstring GetSkinFile() override { return skin_; }
    void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender->GetName()); }
    bool ResponseDefaultKeyEvent(WPARAM key) override {
        leftKeys.push_back(key);
        return true;
    }

    CControlUI* find(const wchar_t* name) { return paintManager_.FindControl(name); }
    std::wstring focused() {
        CControlUI* focus = paintManager_.GetFocus();
        if (focus == nullptr) {
            return L"(none)";
        }
        auto* text = dynamic_cast<CTextUI*>(focus);
        return text == nullptr ? focus->GetName()
                               : focus->GetName() + std::to_wstring(text->GetFocusedLink());
    }

    std::vector<std::wstring> clicks;
    std::vector<int> links;
    std::vector<WPARAM> leftKeys;

private:
    std::wstring skin_;
};

void installSkin() {
    static const bool installed = [] {
        const auto zip = platform::BuildZip({{"Form.xml", kForm}, {"Shadowed.xml", kShadowed}});
        return zip && CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
    }();
    ASSERT_TRUE(installed);
}

// The headless backend on another display: its work area, whether it blends transparency, and
// the windows it was asked to activate.
class FakeDisplay : public HeadlessBackend {
public:
    FakeDisplay(RECT workArea, bool composited, std::vector<HWND>* activated)
        : workArea_(workArea), composited_(composited), activated_(activated) {}
    RECT WorkArea() const override { return workArea_; }
    bool Composited() const override { return composited_; }
    void FocusWindow(CWindowWnd& window) override { activated_->push_back(window.GetHWND()); }

private:
    RECT workArea_;
    bool composited_;
    std::vector<HWND>* activated_;
};

class KeyboardFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        installSkin();
        ASSERT_NE(window_.Create(nullptr, L"Form", WS_POPUP, 0, 0, 0, 0, 0), nullptr)
            << platform::Narrow(window_.GetSkinError());
        window_.ShowWindow();
        HeadlessDriver::Pump();
    }
    void TearDown() override {
        if (IsWindow(window_.GetHWND())) {
            DestroyWindow(window_.GetHWND());
        }
        MessageLoop::Instance().Reset();
    }

    bool key(WPARAM virtualKey, WPARAM held = 0) {
        return HeadlessDriver::PressKey(window_.GetHWND(), virtualKey, held);
    }
    // The focus after each of `count` presses of Tab (Shift+Tab when backwards).
    std::vector<std::wstring> walk(int count, bool forward = true) {
        std::vector<std::wstring> seen;
        for (int i = 0; i < count; ++i) {
            key(VK_TAB, forward ? WPARAM{0} : WPARAM{MK_SHIFT});
            seen.push_back(window_.focused());
        }
        return seen;
    }
    std::uint32_t pixel(int x, int y) {
        const auto picture = RenderWindow(window_.GetHWND());
        return picture == nullptr ? 0 : picture->Pixel(x, y);
    }

    HeadlessDriver driver_;
    FormWindow window_;
};

TEST_F(KeyboardFocusTest, TabWalksTheTabStopsInFocusOrderRoundAndShiftTabBack) {
    EXPECT_EQ(window_.focused(), L"(none)");
    EXPECT_EQ(walk(8), (std::vector<std::wstring>{L"go", L"agree", L"links0", L"links1", L"list",
                                                  L"entry", L"closebtn", L"go"}));
    EXPECT_EQ(walk(4, false),
              (std::vector<std::wstring>{L"closebtn", L"entry", L"list", L"links1"}));

    // A view change that hides the focused control: the next Tab starts from the top again,
    // past what is hidden now.
    window_.find(L"links")->SetVisible(false);
    HeadlessDriver::Pump();
    EXPECT_EQ(window_.focused(), L"(none)");
    EXPECT_EQ(walk(1), (std::vector<std::wstring>{L"go"}));
    window_.find(L"go")->SetVisible(false);
    HeadlessDriver::Pump();
    EXPECT_EQ(walk(3), (std::vector<std::wstring>{L"agree", L"list", L"entry"}));
}

TEST_F(KeyboardFocusTest, ReturnAndSpacePressTheFocusedControlEscapeIsTheWindowsOrClosesAList) {
    walk(1);
    ASSERT_EQ(window_.focused(), L"go");
    key(VK_RETURN);
    key(VK_SPACE);
    EXPECT_EQ(window_.clicks, (std::vector<std::wstring>{L"go", L"go"}));

    walk(1);
    auto* agree = dynamic_cast<COptionUI*>(window_.find(L"agree"));
    key(VK_SPACE);
    EXPECT_TRUE(agree->IsSelected());
    key(VK_RETURN);
    EXPECT_FALSE(agree->IsSelected());

    walk(2);
    ASSERT_EQ(window_.focused(), L"links1");
    key(VK_RETURN);
    EXPECT_EQ(window_.links, std::vector<int>{1});

    walk(1);
    auto* list = dynamic_cast<CComboUI*>(window_.find(L"list"));
    key(VK_SPACE);
    EXPECT_TRUE(list->IsDropped());
    key(VK_DOWN);
    EXPECT_EQ(list->GetCurSel(), 1);
    key(VK_ESCAPE);  // closes the list and goes no further
    EXPECT_FALSE(list->IsDropped());
    EXPECT_TRUE(window_.leftKeys.empty());
    key(VK_RETURN);
    EXPECT_TRUE(list->IsDropped());
    key(VK_RETURN);
    EXPECT_FALSE(list->IsDropped());

    // Escape without a list, and a key while nothing has the focus, are the window's.
    key(VK_ESCAPE);
    window_.GetPaintManager().SetFocus(nullptr);
    key(VK_RETURN);
    EXPECT_EQ(window_.leftKeys, (std::vector<WPARAM>{VK_ESCAPE, VK_RETURN}));
}

TEST_F(KeyboardFocusTest, FocusMarkShowsAfterTabOnlyAndFollowsTheMirroredLayout) {
    const RECT go = window_.find(L"go")->GetPos();
    // The ring lies 3 pixels outside the control, 2 wide: sample its left edge at mid height.
    const int ringX = go.left - 2;
    const int midY = (go.top + go.bottom) / 2;
    EXPECT_NE(pixel(ringX, midY), kRed);

    walk(1);
    EXPECT_EQ(pixel(ringX, midY), kRed);
    // A mouse press hides the mark (the focus stays where the press put it).
    ASSERT_TRUE(HeadlessDriver::Click(window_.GetHWND(), L"go"));
    EXPECT_EQ(window_.focused(), L"go");
    EXPECT_NE(pixel(ringX, midY), kRed);

    // Right to left: the checkbox moves to the right edge, and so does its mark.
    window_.GetPaintManager().SetLayoutRTL(true);
    HeadlessDriver::Pump();
    walk(1);
    ASSERT_EQ(window_.focused(), L"agree");
    const RECT agree = window_.find(L"agree")->GetPos();
    EXPECT_GT(agree.left, 300 / 2);
    EXPECT_EQ(pixel(agree.right + 2, (agree.top + agree.bottom) / 2), kRed);
    EXPECT_EQ(pixel(agree.left - 2, (agree.top + agree.bottom) / 2), kRed);
}

TEST(WindowShadow, DrawnInAMarginAroundTheContentWhereTheDisplayBlends) {
    installSkin();
    std::vector<HWND> activated;
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited);
        BackendBundle bundle;
        bundle.windows =
            std::make_unique<FakeDisplay>(RECT{0, 0, 1920, 1080}, composited, &activated);
        InstallBackend(std::move(bundle));
        {
            FormWindow window(L"Shadowed.xml");
            ASSERT_NE(window.Create(nullptr, L"Shadowed", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
            const int margin = composited ? 8 : 0;
            EXPECT_EQ(window.GetPaintManager().GetShadowMargin(), margin);
            EXPECT_EQ(window.GetClientSize().cx, 200 + 2 * margin);
            EXPECT_EQ(window.GetClientSize().cy, 100 + 2 * margin);
            EXPECT_EQ(window.find(L"root")->GetPos(),
                      (RECT{margin, margin, 200 + margin, 100 + margin}));
            const auto picture = RenderWindow(window.GetHWND());
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->Pixel(margin + 100, margin + 50), 0xFFFFFFFFu);
            if (composited) {
                // Darkest right at the content's edge, fading to nothing at the margin's.
                const std::uint32_t edge = picture->Pixel(margin + 100, margin - 1);
                const std::uint32_t outer = picture->Pixel(margin + 100, 0);
                EXPECT_EQ(edge & 0x00FFFFFFu, 0u);
                EXPECT_GT(edge >> 24, 0x60u);
                EXPECT_LT(outer >> 24, edge >> 24);
                EXPECT_EQ(picture->Pixel(0, 0) >> 24, 0u);  // outside the rounded shadow
            }
            DestroyWindow(window.GetHWND());
        }
        InstallBackend({});
    }
}

TEST(WorkArea, WindowsAreCentredAndKeptWithinIt) {
    installSkin();
    std::vector<HWND> activated;
    // A 1024 x 768 screen with a panel along its top.
    BackendBundle bundle;
    bundle.windows = std::make_unique<FakeDisplay>(RECT{0, 28, 1024, 768}, true, &activated);
    InstallBackend(std::move(bundle));
    {
        FormWindow window;
        ASSERT_NE(window.Create(nullptr, L"Form", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
        window.ResizeClient(650, 371);
        window.CenterWindow();
        EXPECT_EQ(window.GetWindowRect().top, 28 + (740 - 371) / 2);
        // Grown downwards past the bottom: it moves up as far as needed.
        const RECT before = window.GetWindowRect();
        window.MoveWindow(before.left, before.top, 650, 571);
        window.KeepInWorkArea();
        EXPECT_EQ(window.GetWindowRect().bottom, 768);
        EXPECT_EQ(window.GetWindowRect().left, before.left);
        // Taller than the work area: its top stays in it.
        window.MoveWindow(-50, 500, 650, 900);
        window.KeepInWorkArea();
        EXPECT_EQ(window.GetWindowRect().left, 0);
        EXPECT_EQ(window.GetWindowRect().top, 28);

        // Shown to take the keyboard, it is activated; a box that had the keyboard gives it
        // back to its owner when it closes.
        activated.clear();
        window.ShowWindow(true, true);
        FormWindow box;
        ASSERT_NE(box.Create(window.GetHWND(), L"Box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
        const HWND boxHandle = box.GetHWND();
        box.ShowWindow(true, true);
        EXPECT_TRUE(box.HasFocus());
        DestroyWindow(boxHandle);
        EXPECT_TRUE(window.HasFocus());
        EXPECT_EQ(activated, (std::vector<HWND>{window.GetHWND(), boxHandle, window.GetHWND()}));
        DestroyWindow(window.GetHWND());
    }
    InstallBackend({});
}

}  // namespace
