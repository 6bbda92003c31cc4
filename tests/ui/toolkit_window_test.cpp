// The toolkit driven headless: a window built from a skin archive made here, its controls,
// input, notifications, messages across threads, timers and modal loops.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/ZipWriter.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CControlFactory.h"
#include "platform/ui/CEditUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/ImageInfo.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowImplBase.h"

using namespace ui;

namespace {

// The tests assert exact pixel positions, so a changed height, width or inset here moves the
// expected rectangles. The Default element gives Button elements a height of 30 and a text colour
// unless they set their own. The last Include spells its path with a backslash while the archive
// entry uses a slash, so finding the product rows also shows that both spellings reach the same
// entry.
const char* kMainLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="650,560" caption="0,0,0,60" mininfo="400,300" showshadow="true">
  <Include source="font.xml"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot; height=&quot;30&quot;"/>
  <VerticalLayout name="root_layout" bkcolor="#FFFFFFFF" inset="10,10,10,10">
    <HorizontalLayout name="title" height="60">
      <Label name="title_label" text="Kelvo" font="1"/>
      <Button name="minbtn" width="30"/>
      <Button name="closebtn" width="30"/>
    </HorizontalLayout>
    <TabLayout name="pages">
      <VerticalLayout name="page0">
        <Button name="install_btn" text="Install" width="200"/>
        <CheckBox name="license_checkbox" selected="true" height="20"/>
        <Edit name="path_edit" height="24" maxchar="5"/>
        <Combo name="language_combox" height="24">
          <ListLabelElement text=" English" userdata="en" selected="true"/>
          <ListLabelElement text=" &#26085;&#26412;&#35486;" userdata="ja"/>
          <ListLabelElement text=" Deutsch" userdata="de"/>
        </Combo>
        <HorizontalLayout name="dots" height="20">
          <Option name="dot0" group="dots" selected="true" width="20"/>
          <Option name="dot1" group="dots" width="20"/>
          <Option name="dot2" group="dots" width="20"/>
        </HorizontalLayout>
        <Text name="license_link" height="20" text="{a}Privacy{/a} and {a http://x}Licence{/a}"/>
        <ProgressEx name="custom" height="10" moveforeimage="bar.png"/>
      </VerticalLayout>
      <VerticalLayout name="page1">
        <Progress name="install_progress" height="10" value="5"/>
      </VerticalLayout>
    </TabLayout>
    <Include source="configure\configure.xml"/>
  </VerticalLayout>
</Window>)";

// The title label asks for font 1, so that id has to stay defined here; font 0 is the one reported
// as the default font.
const char* kFonts = R"(<Global>
  <Font id="0" name="Microsoft YaHei" size="12" default="true"/>
  <Font id="1" name="Microsoft YaHei" size="18" bold="true"/>
</Global>)";

// The text starts with a UTF-8 byte order mark, so the builder has to accept one before the XML
// declaration. The hidden Product_config sits in an outer VerticalLayout that stays visible and
// therefore still takes its share of the window's height.
const char* kConfigure =
    "\xEF\xBB\xBF"
    R"(<?xml version="1.0" encoding="utf-8"?>
<VerticalLayout>
  <VerticalLayout name="Product_config" visible="false">
    <Label name="Downloader_id" text="582"/>
    <Label name="Language_str" text="en#ja"/>
  </VerticalLayout>
</VerticalLayout>)";

// There is no root_layout in this skin, so a TestWindow built from it keeps initialised false. The
// two button names decide which result a modal box closes with.
const char* kBoxLayout = R"(<Window size="448,184">
  <VerticalLayout>
    <Label name="msg_describe" text="Sure?"/>
    <HorizontalLayout height="40">
      <Button name="btn_yes" text="Yes"/>
      <Button name="btn_no" text="No"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// Builds just the first 29 bytes of a PNG: 16 up to the chunk name, 8 for the size and 5 more.
// There is no checksum and no pixel data, so it serves for reading sizes and not for drawing.
std::string pngHeader(unsigned width, unsigned height) {
    // The length 16 is given because the literal contains zero bytes, at which the constructor
    // without a length would stop.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR", 16);
    // Width goes before height, each as four bytes with the highest first, as PNG requires: 650 is
    // 0x28A and becomes 00 00 02 8A.
    for (unsigned value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    // The length is explicit here too, since three of these five bytes are zero.
    return png + std::string("\x08\x06\0\0\0", 5);
}

// Three spellings have to agree: the layout element ProgressEx, the factory name CProgressExUI
// under which this class is registered, and the ProgressExUI that GetClass reports.
class CProgressExTestUI : public CProgressUI {
public:
    std::wstring GetClass() const override { return L"ProgressExUI"; }
};

// The static local makes the registration and the archive happen once per process, however many
// tests call this. The outcome is remembered, so a failure is reported again at each later call.
// The ASSERT leaves only this helper, not the test that called it.
void installSkin() {
    static const bool installed = [] {
        CControlFactory::GetInstance()->RegistControl(L"CProgressExUI",
                                                      [] { return new CProgressExTestUI; });
        // Loop.xml includes itself three times, so each level of nesting would ask for three times
        // as many documents as the one before: 1, 3, 9, 27. The builder test needs it to reach the
        // include limit.
        const auto zip =
            platform::BuildZip({{"Main.xml", kMainLayout},
                                {"font.xml", kFonts},
                                {"configure/configure.xml", kConfigure},
                                {"Box.xml", kBoxLayout},
                                {"skin/anima/1.png", pngHeader(650, 300)},
                                {"Loop.xml", R"(<Include source="Loop.xml" count="3"/>)"}});
        // The archive is dereferenced only if building it succeeded; otherwise the result is false
        // and the skin is not set.
        return zip && CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
    }();
    ASSERT_TRUE(installed);
}

struct Received {
    UINT message;
    WPARAM wParam;
    // The thread that ran the handler, not the one that posted or sent the message.
    std::thread::id thread;
};

// Records what reaches the window so that a test can compare it after the loop has run. The
// vectors have no lock: they are filled by handlers on the UI thread, and the tests read them from
// that same thread.
class TestWindow : public WindowImplBase {
public:
    // The handlers bound here capture this, so the window object must stay where it is and outlive
    // the notifications it can receive.
    explicit TestWindow(std::wstring skin = L"Main.xml") : skin_(std::move(skin)) {
        // One entry is added per option whose state changed, so a click that moves a group's
        // selection from dot0 to dot2 adds two names.
        BindNotify(DUI_MSGTYPE_SELECTCHANGED,
                   [this](TNotifyUI& msg) { selections.push_back(msg.pSender->GetName()); });
        // Stores the new index first and the previous one second: going from item 0 to item 2
        // gives {2, 0}.
        BindNotify(DUI_MSGTYPE_ITEMSELECT, [this](TNotifyUI& msg) {
            itemSelects.push_back({static_cast<int>(msg.wParam), static_cast<int>(msg.lParam)});
        });
        BindNotify(DUI_MSGTYPE_LINK,
                   [this](TNotifyUI& msg) { links.push_back(static_cast<int>(msg.wParam)); });
    }

    std::wstring GetWindowClassName() const override { return L"TestWnd"; }
    std::wstring GetSkinFile() override { return skin_; }
    // The lookup is made at the moment of the call, so a true value shows that the controls
    // already exist when InitWindow runs.
    void InitWindow() override {
        initialised = paintManager_.FindControl(L"root_layout") != nullptr;
    }
    // The name is recorded and the test's hook is run before the base class acts, because the
    // base's handling of closebtn closes the window.
    void OnClick(TNotifyUI& msg) override {
        clicks.push_back(msg.pSender->GetName());
        if (onClick) {
            onClick(msg);
        }
        WindowImplBase::OnClick(msg);
    }
    // The tick is only noted; the message still goes to the base class, as a timer may belong to a
    // control instead of the window.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) {
            timerTicks.push_back(static_cast<UINT>(wParam));
        }
        return WindowImplBase::HandleMessage(message, wParam, lParam);
    }
    // Messages below WM_USER are left unhandled for the base class to deal with. From WM_USER on
    // they are recorded and answered with twice wParam, which lets a sender check that its reply
    // came from here: 21 returns 42.
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        if (message < WM_USER) {
            handled = false;
            return 0;
        }
        handled = true;
        received.push_back({message, wParam, std::this_thread::get_id()});
        return static_cast<LRESULT>(wParam * 2);
    }
    // The order matters: the base class finishes first, then the flag is set through the pointer,
    // and the deletion comes last because no member may be touched after it.
    void OnFinalMessage(HWND hwnd) override {
        WindowImplBase::OnFinalMessage(hwnd);
        if (finalFlag != nullptr) {
            *finalFlag = true;
        }
        if (deleteSelf) {
            delete this;
        }
    }

    CControlUI* find(const std::wstring& name) { return paintManager_.FindControl(name); }

    bool initialised = false;
    // Set this only on windows made with new. The fixture's window is a member of the fixture and
    // must keep it false, or it would be deleted twice.
    bool deleteSelf = false;
    // Points to a bool outside the window, so a test can still read it after the window has
    // deleted itself. That bool has to live until the window is destroyed.
    bool* finalFlag = nullptr;
    std::function<void(TNotifyUI&)> onClick;
    std::vector<std::wstring> clicks;
    std::vector<std::wstring> selections;
    std::vector<std::pair<int, int>> itemSelects;
    std::vector<int> links;
    std::vector<UINT> timerTicks;
    std::vector<Received> received;

private:
    std::wstring skin_;
};

class ToolkitWindowTest : public ::testing::Test {
protected:
    // The size 600 by 400 passed to Create is only provisional, since the skin's own size replaces
    // it. The pump handles what creating and showing the window queued, so a test starts from a
    // settled window.
    void SetUp() override {
        installSkin();
        ASSERT_NE(window.Create(nullptr, L"Kelvo Snapword", WS_POPUP, 0, 0, 0, 600, 400), nullptr)
            << platform::Narrow(window.GetSkinError());
        window.ShowWindow();
        HeadlessDriver::Pump();
    }
    // A test may already have closed the window, hence the check. Destroying it here, while the
    // object still exists, lets OnFinalMessage run on a live window, and the pump clears what is
    // left in the loop that the tests share.
    void TearDown() override {
        if (IsWindow(window.GetHWND())) {
            CWindowWnd::Destroy(window.GetHWND());
        }
        HeadlessDriver::Pump();
    }

    // Declared before the window, so it is constructed first and destroyed last, and the window
    // has a driver for its whole life.
    HeadlessDriver driver;
    TestWindow window;
};

}  // namespace

TEST_F(ToolkitWindowTest, BuildsTheWindowFromTheSkinArchive) {
    EXPECT_TRUE(window.initialised);
    const RECT rc = window.GetWindowRect();
    EXPECT_EQ(rc.width(), 650);  // the skin's size replaces the created size
    EXPECT_EQ(rc.height(), 560);
    CPaintManagerUI& pm = window.GetPaintManager();
    EXPECT_EQ(pm.GetCaptionRect().bottom, 60);
    EXPECT_EQ(pm.GetMinInfo().cx, 400);
    EXPECT_EQ(pm.GetWindowAttribute(L"showshadow"), L"true");

    // Fonts of an included file, defaults per class, the product rows of an included file.
    EXPECT_EQ(pm.GetFontInfo(1).size, 18);
    EXPECT_TRUE(pm.GetFontInfo(1).bold);
    EXPECT_EQ(pm.GetDefaultFontInfo().name, L"Microsoft YaHei");
    auto* install = static_cast<CLabelUI*>(window.find(L"install_btn"));
    // The button names neither a colour nor a height itself; both values come from the Default
    // element for its class.
    EXPECT_EQ(install->GetTextColor(), 0xFF112233u);
    EXPECT_EQ(install->GetFixedHeight(), 30);
    ASSERT_NE(window.find(L"Downloader_id"), nullptr);
    EXPECT_EQ(window.find(L"Downloader_id")->GetText(), L"582");
    // The label carries no visible attribute of its own. It counts as hidden because the
    // Product_config around it is.
    EXPECT_FALSE(window.find(L"Downloader_id")->IsVisible());
    EXPECT_EQ(window.find(L"Language_str")->GetText(), L"en#ja");
    EXPECT_EQ(window.find(L"nonexistent"), nullptr);

    // A class of the program, made through the factory, keeping the attributes it alone knows.
    CControlUI* custom = window.find(L"custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->GetClass(), L"ProgressExUI");
    EXPECT_EQ(custom->GetAttribute(L"moveforeimage"), L"bar.png");
}

TEST_F(ToolkitWindowTest, LaysOutFixedAndFlexibleChildrenInsideTheInset) {
    // Asking for the manager this way brings the layout up to date, so the positions read below
    // are current.
    HeadlessDriver::ManagerOf(window);
    EXPECT_EQ(window.find(L"root_layout")->GetPos(), (RECT{0, 0, 650, 560}));
    EXPECT_EQ(window.find(L"title")->GetPos(), (RECT{10, 10, 640, 70}));
    // The label has no width and takes what the buttons leave: the row is 630 wide inside the
    // insets, less 30 for each button makes 570, so it ends at 580. The buttons are 30 high by
    // default and do not fill the 60-pixel row.
    EXPECT_EQ(window.find(L"title_label")->GetPos(), (RECT{10, 10, 580, 70}));
    EXPECT_EQ(window.find(L"minbtn")->GetPos(), (RECT{580, 10, 610, 40}));
    EXPECT_EQ(window.find(L"closebtn")->GetPos(), (RECT{610, 10, 640, 40}));
    // The tab layout and the included product block share what is left below the title.
    EXPECT_EQ(window.find(L"pages")->GetPos(), (RECT{10, 70, 640, 310}));
    // The height of 560 less two insets of 10 and the title's 60 leaves 480, which the two
    // flexible blocks split into 240 each: 70 to 310 and 310 to 550.
    EXPECT_EQ(window.find(L"Product_config")->GetParent()->GetPos(), (RECT{10, 310, 640, 550}));

    // Resizing the window lays it out again.
    window.ResizeClient(700, 560);
    HeadlessDriver::ManagerOf(window);
    // The right edge follows the new width: 700 less the inset of 10.
    EXPECT_EQ(window.find(L"closebtn")->GetPos().right, 690);
}

TEST_F(ToolkitWindowTest, TabLayoutShowsOnlyTheSelectedPage) {
    auto* pages = static_cast<CTabLayoutUI*>(window.find(L"pages"));
    EXPECT_EQ(pages->GetCurSel(), 0);
    EXPECT_TRUE(window.find(L"install_btn")->IsVisible());
    EXPECT_FALSE(window.find(L"install_progress")->IsVisible());
    // A control on a page that is not selected cannot be clicked by name, and the driver says so
    // by returning false.
    EXPECT_FALSE(HeadlessDriver::Click(window, L"install_progress"));

    EXPECT_TRUE(pages->SelectItem(1));
    EXPECT_FALSE(window.find(L"install_btn")->IsVisible());
    EXPECT_TRUE(window.find(L"install_progress")->IsVisible());
    EXPECT_FALSE(HeadlessDriver::Click(window, L"install_btn"));
    // There are two pages, so index 2 is refused and the selection stays on page 1.
    EXPECT_FALSE(pages->SelectItem(2));
    EXPECT_EQ(pages->GetCurSel(), 1);

    // Hiding a container hides its page; showing it again restores only the selected page.
    pages->SetVisible(false);
    EXPECT_FALSE(window.find(L"install_progress")->IsVisible());
    pages->SetVisible(true);
    EXPECT_TRUE(window.find(L"install_progress")->IsVisible());
    EXPECT_FALSE(window.find(L"install_btn")->IsVisible());
}

TEST_F(ToolkitWindowTest, ClickByNameGoesThroughHitTestingToOnClick) {
    EXPECT_TRUE(HeadlessDriver::Click(window, L"install_btn"));
    EXPECT_EQ(window.clicks, std::vector<std::wstring>{L"install_btn"});

    // A disabled button takes no click; neither does a disabled window.
    window.find(L"install_btn")->SetEnabled(false);
    // The driver returns true here although no click is recorded: the mouse input went to the
    // window, and it was the disabled button that ignored it. With the whole window disabled the
    // driver returns false instead.
    EXPECT_TRUE(HeadlessDriver::Click(window, L"install_btn"));
    EXPECT_EQ(window.clicks.size(), 1u);
    window.find(L"install_btn")->SetEnabled(true);
    EnableWindow(window, false);
    EXPECT_FALSE(HeadlessDriver::Click(window, L"install_btn"));
    EnableWindow(window, true);

    // Pressing on one button and releasing on another clicks neither.
    const RECT a = window.find(L"minbtn")->GetPos();
    const RECT b = window.find(L"install_btn")->GetPos();
    // The messages are delivered directly because press and release must fall on different
    // controls. One pixel inside the corner is enough to hit each of them, and the count stays at
    // the single click made earlier.
    CWindowWnd::DeliverMessage(window, WM_LBUTTONDOWN, 1, MakePointParam(a.left + 1, a.top + 1));
    CWindowWnd::DeliverMessage(window, WM_LBUTTONUP, 0, MakePointParam(b.left + 1, b.top + 1));
    EXPECT_EQ(window.clicks.size(), 1u);

    // Hover follows the mouse.
    HeadlessDriver::MoveMouse(window, POINT{a.left + 1, a.top + 1});
    HeadlessDriver::MoveMouse(window, POINT{b.left + 1, b.top + 1});
    EXPECT_NE(window.find(L"install_btn")->GetState() & UISTATE_HOT, 0u);
    HeadlessDriver::MoveMouse(window, POINT{a.left + 1, a.top + 1});
    EXPECT_EQ(window.find(L"install_btn")->GetState() & UISTATE_HOT, 0u);
}

TEST_F(ToolkitWindowTest, OptionGroupsAreExclusiveAndCheckBoxesToggle) {
    auto option = [&](const wchar_t* name) { return static_cast<COptionUI*>(window.find(name)); };
    EXPECT_TRUE(option(L"dot0")->IsSelected());
    EXPECT_TRUE(HeadlessDriver::Click(window, L"dot2"));
    EXPECT_FALSE(option(L"dot0")->IsSelected());
    EXPECT_FALSE(option(L"dot1")->IsSelected());
    EXPECT_TRUE(option(L"dot2")->IsSelected());
    // Both changes are told; clicking the selected one again changes nothing.
    EXPECT_EQ(window.selections, (std::vector<std::wstring>{L"dot0", L"dot2"}));
    EXPECT_TRUE(HeadlessDriver::Click(window, L"dot2"));
    EXPECT_TRUE(option(L"dot2")->IsSelected());
    EXPECT_EQ(window.selections.size(), 2u);

    EXPECT_TRUE(option(L"license_checkbox")->IsSelected());
    EXPECT_TRUE(HeadlessDriver::Click(window, L"license_checkbox"));
    EXPECT_FALSE(option(L"license_checkbox")->IsSelected());
    EXPECT_TRUE(HeadlessDriver::Click(window, L"license_checkbox"));
    EXPECT_TRUE(option(L"license_checkbox")->IsSelected());
    EXPECT_EQ(window.selections.back(), L"license_checkbox");

    // Selection without notification, as program code does when it restores a state.
    option(L"dot1")->Selected(true, false);
    EXPECT_FALSE(option(L"dot2")->IsSelected());
    // Two entries came from the dots and two from the check box's two clicks. The silent change to
    // dot1 clears dot2 but adds none.
    EXPECT_EQ(window.selections.size(), 4u);
}

TEST_F(ToolkitWindowTest, ComboItemsCarryUserDataAndSelectionNotifies) {
    auto* combo = static_cast<CComboUI*>(window.find(L"language_combox"));
    EXPECT_EQ(combo->GetCurSel(), 0);  // marked selected in the skin
    EXPECT_EQ(combo->GetText(), L" English");
    EXPECT_EQ(combo->GetItemAt(1)->GetUserData(), L"ja");

    EXPECT_TRUE(HeadlessDriver::SelectComboItem(window, L"language_combox", 2));
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(window.itemSelects, (std::vector<std::pair<int, int>>{{2, 0}}));

    // Keys move the selection; silent selection notifies nobody.
    HeadlessDriver::PressKey(window, VK_UP);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(window.itemSelects.back(), (std::pair<int, int>{1, 2}));
    combo->SelectItem(0, false, false);
    EXPECT_EQ(window.itemSelects.size(), 2u);

    // Removing items keeps the selection on the same item, or clears it when it goes.
    combo->SelectItem(2, false, false);
    combo->RemoveAt(0);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetUserData(), L"de");
    combo->RemoveAt(1);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_FALSE(combo->SelectItem(5));
}

TEST_F(ToolkitWindowTest, TypingEditsTheFocusedBoxWithinItsLimit) {
    auto* edit = static_cast<CEditUI*>(window.find(L"path_edit"));
    EXPECT_TRUE(HeadlessDriver::TypeInto(window, L"path_edit", L"/opt/x"));
    // The sixth character is dropped at the limit. Backspace then leaves four characters, so the
    // "~" typed at the start fits as the fifth.
    EXPECT_EQ(edit->GetText(), L"/opt/");  // maxchar 5
    HeadlessDriver::PressKey(window, VK_BACK);
    HeadlessDriver::PressKey(window, VK_HOME);
    HeadlessDriver::TypeText(window, L"~");
    EXPECT_EQ(edit->GetText(), L"~/opt");
    edit->SetReadOnly(true);
    HeadlessDriver::TypeText(window, L"z");
    EXPECT_EQ(edit->GetText(), L"~/opt");
}

TEST_F(ToolkitWindowTest, LinksNotifyWithTheirIndex) {
    EXPECT_TRUE(HeadlessDriver::ClickLink(window, L"license_link", 1));
    EXPECT_TRUE(HeadlessDriver::ClickLink(window, L"license_link", 0));
    // Links are numbered from 0 in the order of the text, so Privacy is 0 and Licence is 1. Index
    // 2 does not exist, and the failed click sends no notification.
    EXPECT_FALSE(HeadlessDriver::ClickLink(window, L"license_link", 2));
    EXPECT_EQ(window.links, (std::vector<int>{1, 0}));
}

TEST_F(ToolkitWindowTest, MessagesPostedFromOtherThreadsArriveOnTheUiThread) {
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        // The handle and the index are captured by value, so the workers do not touch the window
        // object, which belongs to the UI thread, or the loop variable, which changes while they
        // run.
        workers.emplace_back([hwnd = window.GetHWND(), i] {
            for (int k = 0; k < 25; ++k) {
                ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1920 + i, static_cast<WPARAM>(k), 0));
            }
        });
    }
    // Joining before the loop runs means that all 100 messages, 25 from each of four threads, are
    // queued before the first is handled.
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_TRUE(window.received.empty());  // nothing arrives before the loop runs
    HeadlessDriver::Pump();
    ASSERT_EQ(window.received.size(), 100u);
    // Each sender counts up from 0, so starting at 0 lets its first message pass the order check
    // below.
    std::vector<WPARAM> lastPerSender(4, 0);
    std::vector<int> countPerSender(4, 0);
    for (const Received& r : window.received) {
        EXPECT_EQ(r.thread, uiThread);
        ASSERT_GE(r.message, WM_USER + 1920u);
        ASSERT_LT(r.message, WM_USER + 1924u);
        // Messages of one sender keep their order; senders interleave in any order.
        const size_t sender = r.message - (WM_USER + 1920);
        EXPECT_GE(r.wParam, lastPerSender[sender]);
        lastPerSender[sender] = r.wParam;
        ++countPerSender[sender];
    }
    EXPECT_EQ(countPerSender, std::vector<int>(4, 25));
}

TEST_F(ToolkitWindowTest, SendFromAnotherThreadBlocksUntilTheUiThreadHandledIt) {
    std::atomic<LRESULT> reply{-1};
    // The sender stays blocked until its message is handled, so this thread has to run the loop
    // before it joins; joining first would leave both waiting for ever. The initial -1 cannot be
    // confused with the expected reply.
    std::thread sender([&] { reply = SendMessage(window, WM_USER + 7, 21, 0); });
    MessageLoop::Instance().RunUntil([&] { return !window.received.empty(); });
    sender.join();
    EXPECT_EQ(reply.load(), 42);
    EXPECT_EQ(window.received.front().thread, std::this_thread::get_id());

    // A send to a window that is gone returns at once.
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x1), WM_USER, 1, 0), 0);
}

TEST_F(ToolkitWindowTest, WindowTimersFireEveryPeriodAndStopWhenKilled) {
    ASSERT_TRUE(SetTimer(window, 2001, 2000));
    driver.AdvanceClock(1999);
    EXPECT_TRUE(window.timerTicks.empty());
    // The clock now stands at 1999 + 4001 = 6000 ms, which covers the ticks due at 2000, 4000 and
    // 6000.
    driver.AdvanceClock(4001);
    EXPECT_EQ(window.timerTicks, (std::vector<UINT>{2001, 2001, 2001}));

    // Another thread kills it; the kill is carried to the UI thread.
    std::thread([hwnd = window.GetHWND()] { KillTimer(hwnd, 2001); }).join();
    driver.AdvanceClock(10000);
    EXPECT_EQ(window.timerTicks.size(), 3u);

    // Setting a running id again restarts its period; period 0 becomes the minimum.
    SetTimer(window, 5, 1000);
    // In all 1200 ms pass, more than one period, but setting the timer again after 600 ms starts a
    // new period of which only 600 ms have gone, so there is no tick.
    driver.AdvanceClock(600);
    SetTimer(window, 5, 1000);
    driver.AdvanceClock(600);
    EXPECT_EQ(window.timerTicks.size(), 3u);
    KillTimer(window, 5);
    SetTimer(window, 6, 0);
    driver.AdvanceClock(MessageLoop::kMinimumTimerPeriodMs);
    EXPECT_EQ(window.timerTicks.back(), 6u);
    KillTimer(window, 6);
}

TEST_F(ToolkitWindowTest, ControlTimersReachTheControlAndDieWithIt) {
    // Counts through a pointer to the test's own variable, because the control is deleted while
    // the count is still needed.
    struct TickingControl : CControlUI {
        int* ticks;
        explicit TickingControl(int* t) : ticks(t) {}
        void DoEvent(TEventUI& event) override {
            if (event.Type == UIEVENT_TIMER && event.wParam == 1697) {
                ++*ticks;
            }
        }
    };
    int ticks = 0;
    auto* ticking = new TickingControl(&ticks);
    auto* page = static_cast<CContainerUI*>(window.find(L"page0"));
    // From here the page owns the control, so the test must not delete it; Remove does that.
    page->Add(ticking);
    ASSERT_TRUE(ticking->SetTimer(1697, 100));
    driver.AdvanceClock(350);
    // The ticks fall at 100, 200 and 300 ms; the next would be due at 400.
    EXPECT_EQ(ticks, 3);
    page->Remove(ticking);  // deleted; its timer must not fire into freed memory
    driver.AdvanceClock(1000);
    EXPECT_EQ(ticks, 3);
}

TEST_F(ToolkitWindowTest, ModalBoxDisablesItsOwnerUntilItCloses) {
    struct Box : TestWindow {
        Box() : TestWindow(L"Box.xml") {}
        std::wstring GetWindowClassName() const override { return L"MESSAGEBOX_UI_Frame"; }
    };
    bool boxFinal = false;
    // The box deletes itself when it is destroyed, so it has to come from new, and after ShowModal
    // returns the pointer must not be used. What the test checks afterwards is kept in local
    // variables.
    auto* box = new Box();
    box->deleteSelf = true;
    box->finalFlag = &boxFinal;
    box->onClick = [box](TNotifyUI& msg) {
        box->Close(msg.pSender->GetName() == L"btn_no" ? 2 : 1);
    };
    ASSERT_NE(box->Create(window, L"MSGUIDemo", WS_POPUPWINDOW, 0, 0, 0, 452, 190), nullptr);
    box->CenterWindow();
    // The skin's width of 448 counts, not the 452 passed to Create. The owner lies at x = 0, so
    // the expected left edge is 101.
    EXPECT_EQ(box->GetWindowRect().left, (650 - 448) / 2);  // centred on the owner

    bool ownerDisabledMeanwhile = false;
    // The hook has to be set before ShowModal, which does not return until the box closes; the
    // click that closes it can only come from inside.
    HeadlessDriver::OnNextModal([&](HWND boxHandle) {
        ownerDisabledMeanwhile = !IsWindowEnabled(window);
        // Input to the disabled owner is dropped while the box is open.
        EXPECT_FALSE(HeadlessDriver::Click(window, L"install_btn"));
        EXPECT_TRUE(HeadlessDriver::Click(boxHandle, L"btn_no"));
    });
    const UINT result = box->ShowModal();
    EXPECT_EQ(result, 2u);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_TRUE(boxFinal);  // and the box deleted itself
    EXPECT_TRUE(window.clicks.empty());
}

TEST_F(ToolkitWindowTest, BoxShownFromAnotherThreadRunsOnTheUiThreadWhileTheCallerWaits) {
    auto* box = new TestWindow(L"Box.xml");
    box->deleteSelf = true;
    box->onClick = [box](TNotifyUI&) { box->Close(1); };
    std::thread::id boxThread;
    HeadlessDriver::OnNextModal([&](HWND boxHandle) {
        boxThread = std::this_thread::get_id();
        HeadlessDriver::Click(boxHandle, L"btn_yes");
    });
    // A separate flag ends the wait, so the loop stops even if the box could not be created. The
    // result then keeps 99, a value that the button handler does not produce.
    std::atomic<bool> done{false};
    std::atomic<UINT> result{99};
    std::thread starter([&, owner = window.GetHWND()] {
        if (box->Create(owner, L"", WS_POPUP, 0) != nullptr) {
            result = box->ShowModal();
        }
        done = true;
        // Wakes the loop after done is set, so that it checks its condition again; otherwise it
        // could go on sleeping with no message to handle.
        MessageLoop::Instance().WakeUp();
    });
    MessageLoop::Instance().RunUntil([&] { return done.load(); });
    starter.join();
    EXPECT_EQ(result.load(), 1u);
    EXPECT_EQ(boxThread, std::this_thread::get_id());
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(ToolkitWindowTest, ClosingDestroysOwnedWindowsAndInvalidatesTheHandle) {
    auto* owned = new TestWindow(L"Box.xml");
    owned->deleteSelf = true;
    bool ownedFinal = false;
    owned->finalFlag = &ownedFinal;
    ASSERT_NE(owned->Create(window, L"", WS_POPUP, 0), nullptr);
    // The handle is saved beforehand because the window forgets it on closing, and the test needs
    // the old value to show that it is no longer accepted.
    const HWND hwnd = window.GetHWND();
    bool mainFinal = false;
    window.finalFlag = &mainFinal;

    EXPECT_TRUE(HeadlessDriver::Click(window, L"closebtn"));  // the base's close button
    EXPECT_TRUE(mainFinal);
    EXPECT_TRUE(ownedFinal);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    EXPECT_EQ(window.GetHWND(), nullptr);
}

TEST_F(ToolkitWindowTest, TheLoopRunsUntilQuitPostedFromAnotherThread) {
    std::thread worker([hwnd = window.GetHWND()] {
        PostMessage(hwnd, WM_USER + 1, 1, 0);
        PostQuitMessage(7);
    });
    EXPECT_EQ(CPaintManagerUI::MessageLoop(), 7);
    worker.join();
    // Handles the posted message if the loop ended with it still queued, so it is counted once
    // either way.
    HeadlessDriver::Pump();
    EXPECT_EQ(window.received.size(), 1u);
}

TEST(ToolkitBuilder, ReportsWhatItCannotBuildAndStillBuildsTheRest) {
    installSkin();
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The first argument is either the layout text itself, as here, or the name of a layout in the
    // skin, as with Loop.xml below.
    CControlUI* root = builder.Create(
        L"<VerticalLayout><Label name=\"a\"/><Gadget name=\"g\"><Label name=\"inner\"/></Gadget>"
        L"<Include source=\"missing.xml\"/><Label name=\"b\" text=\"&lt;b&gt;\"/></VerticalLayout>",
        L"", nullptr, &pm);
    ASSERT_NE(root, nullptr);
    auto* container = static_cast<CContainerUI*>(root);
    // Only the labels a and b remain: the unknown Gadget is left out together with the label
    // inside it, and the missing include adds nothing. Both problems are still named in the error
    // text.
    EXPECT_EQ(container->GetCount(), 2);
    EXPECT_EQ(container->FindSubControl(L"b")->GetText(), L"<b>");
    EXPECT_EQ(container->FindSubControl(L"inner"), nullptr);
    EXPECT_NE(builder.GetLastErrorText().find(L"Gadget"), std::wstring::npos);
    EXPECT_NE(builder.GetLastErrorText().find(L"missing.xml"), std::wstring::npos);
    // The caller owns the built tree, and deleting the root frees the controls under it.
    delete root;

    // A repeated self-include ends at the limits instead of multiplying for ever.
    EXPECT_EQ(builder.Create(L"Loop.xml", L"", nullptr, &pm), nullptr);
    EXPECT_NE(builder.GetLastErrorText().find(L"too many included documents"), std::wstring::npos);
    // Missing and malformed layouts build nothing.
    EXPECT_EQ(builder.Create(L"nothing.xml"), nullptr);
    EXPECT_EQ(builder.Create(L"<VerticalLayout><Label></VerticalLayout>"), nullptr);

    // The program's callback makes classes the factory does not know.
    struct Callback : IDialogBuilderCallback {
        // Returning null for other names leaves them to the builder, which is why the Label inside
        // the Gadget is still created.
        CControlUI* CreateControl(const std::wstring& name) override {
            return name == L"Gadget" ? new CContainerUI : nullptr;
        }
    } callback;
    root = builder.Create(L"<Gadget><Label name=\"x\"/></Gadget>", L"", &callback);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(static_cast<CContainerUI*>(root)->FindSubControl(L"x"), nullptr);
    delete root;
}

TEST(ToolkitImages, SizesComeFromThePngHeaderOfTheNamedFile) {
    installSkin();
    EXPECT_EQ(ImageFileOf(L"file='skin/anima/1.png' dest='0,0,10,10'"), L"skin/anima/1.png");
    EXPECT_EQ(ImageFileOf(L"bar.png"), L"bar.png");
    // Without the closing quote no file name is taken, and the result is empty instead of a
    // partial name.
    EXPECT_EQ(ImageFileOf(L"file='unterminated"), L"");
    const auto size = GetSkinImageSize(L"file='skin\\anima\\1.png'");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->cx, 650);
    EXPECT_EQ(size->cy, 300);
    // The archive holds only banner 1, so counting upwards from 1 stops here.
    EXPECT_FALSE(GetSkinImageSize(L"skin/anima/2.png").has_value());  // how banners are counted
    EXPECT_FALSE(ReadPngSize(pngHeader(0, 5)).has_value());
    // Twenty bytes end right after the width, so the height is missing and no size is returned.
    EXPECT_FALSE(ReadPngSize(pngHeader(5, 5).substr(0, 20)).has_value());
    // At 36 bytes this is longer than the headers built here, so it is the signature that is
    // refused, not the length.
    EXPECT_FALSE(ReadPngSize("GIF89a" + std::string(30, '\0')).has_value());
}

TEST(ToolkitWindow, WindowWithoutItsSkinIsNotCreated) {
    installSkin();
    HeadlessDriver driver;
    TestWindow window(L"absent.xml");
    // Create returns null when the skin cannot be loaded, and the window object stays usable for
    // asking what went wrong.
    EXPECT_EQ(window.Create(nullptr, L"", WS_POPUP, 0), nullptr);
    EXPECT_NE(window.GetSkinError().find(L"absent.xml"), std::wstring::npos);
}
