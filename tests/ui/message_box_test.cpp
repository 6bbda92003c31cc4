// The message box: texts and buttons per kind, the answers and what they do to the owner (by
// mouse, by keyboard, by the desktop's close), its title, frame and shadow, the unattended
// answer, missing language texts, and boxes asked for from another thread.
#include "src/messagebox/MessageBoxWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CLabelUI.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/WindowRenderer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ui::HeadlessDriver;

// A plain window standing in for the main window: it records what the box sends it and stays
// open on WM_CLOSE so the test can look at it afterwards.
class OwnerWindow : public ui::WindowImplBase {
public:
    std::wstring GetWindowClassName() const override { return L"OwnerWnd"; }
    // Returns the markup itself where a file name could stand, so the owner needs no file in the
    // skin folder.
    std::wstring GetSkinFile() override {
        return L"<Window size=\"650,371\"><VerticalLayout name=\"owner_root\" /></Window>";
    }
    ui::LRESULT HandleCustomMessage(ui::UINT message, ui::WPARAM, ui::LPARAM,
                                    bool& handled) override {
        // Claims WM_CLOSE and everything from WM_USER up, which covers the box's own message to
        // its owner. Other messages are left unhandled and are not recorded.
        handled = message == ui::WM_CLOSE || message >= ui::WM_USER;
        if (handled) {
            received.push_back(message);
        }
        return 0;
    }
    // The close goes through the same recording, and since that marks it handled the window is not
    // torn down.
    ui::LRESULT OnClose(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                        bool& handled) override {
        return HandleCustomMessage(message, wParam, lParam, handled);
    }
    int count(ui::UINT message) const {
        return static_cast<int>(std::count(received.begin(), received.end(), message));
    }

    // Messages in order of arrival. Tests that run several cases clear it before each one, or
    // counts would add up.
    std::vector<ui::UINT> received;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The local settings file lies beside the executable: the test decides on AutoRun.
        platform::SetExecutablePathForTesting(settingsDir_.file("bl-downloader"));
        // The skin is chosen before any window is made, as the box reads its layout and texts from
        // there.
        useSkinFolder(BL_SOURCE_DIR "/skin");
        owner_ = std::make_unique<OwnerWindow>();
        ASSERT_NE(owner_->Create(nullptr, L"owner", ui::WS_POPUP, 0, 0, 0, 650, 371), nullptr);
        owner_->ShowWindow(true, true);
    }

    // The owner goes first and the queue is pumped after it, while the OwnerWindow object still
    // exists. The empty path then ends the override of the executable's location.
    void TearDown() override {
        if (owner_ != nullptr && ui::IsWindow(owner_->GetHWND())) {
            ui::DestroyWindow(owner_->GetHWND());
        }
        HeadlessDriver::Pump();
        platform::SetExecutablePathForTesting("");
    }

    static void useSkinFolder(const std::string& folder) {
        ui::CPaintManagerUI::Term();
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_FILE);
        ui::CPaintManagerUI::SetResourcePath(platform::Widen(folder + "/"));
    }

    // Off writes an empty file instead of none, so the key is simply absent. Call it before
    // showing a box.
    void setAutoRun(bool on) {
        settingsDir_.write("bl_downloader.cfg", on ? "[Settings]\nAutoRun=1\n" : "");
    }

    // Shows a box and runs `whileOpen` with its handle once its modal loop runs.
    int show(EnumMsgType kind, const std::function<void(ui::HWND)>& whileOpen, bool owned = true,
             int languageIndex = 0) {
        // The callback has to be registered first, because Show does not return until the box is
        // closed. For the same reason whileOpen must close the box itself or let the clock do it.
        HeadlessDriver::OnNextModal(whileOpen);
        const int result =
            MessageBoxWnd::Show(kind, languageIndex, owned ? owner_->GetHWND() : nullptr);
        // Delivers what the box left in the queue, so the messages counted on the owner afterwards
        // are complete.
        HeadlessDriver::Pump();
        return result;
    }

    // Gives null when the window has no manager or the skin has no such control.
    static ui::CControlUI* control(ui::HWND box, const wchar_t* name) {
        ui::CPaintManagerUI* manager = HeadlessDriver::ManagerOf(box);
        return manager == nullptr ? nullptr : manager->FindControl(name);
    }

    // Members are destroyed in reverse order, so the owner window goes before the driver it runs
    // on.
    bltest::TempDir settingsDir_;
    HeadlessDriver driver_;
    std::unique_ptr<OwnerWindow> owner_;
};

// What one kind must show. The texts are compared with their markup, and the text of btn_no is
// checked even when the button is hidden.
struct KindTexts {
    EnumMsgType kind;
    const wchar_t* describe;
    const wchar_t* yes;
    const wchar_t* no;
    bool noVisible;
};

// The space text keeps its **1** and **2** because this call passes no values to fill them in.
TEST_F(MessageBoxTest, EveryKindShowsItsTextsAndButtons) {
    const KindTexts cases[] = {
        {MSG_CANCEL_INSTALL, L"{f 1}Are you sure to cancel installation?{/c}{/f}", L"Continue",
         L"Cancel", true},
        {MSG_APP_RUNNING,
         L"{f 1}Kelvo Snapword is running now. If you want to re-install it, please close it "
         L"firstly!{/c}{/f}",
         L"OK", L"No", false},
        {MSG_PATH_ERROR,
         L"{f 1}The installation path you have selected is invalid. Please choose "
         L"again!{/c}{/f}",
         L"OK", L"", false},
        {MSG_INSTALL_TIMEOUT,
         L"{f 1}It takes more time than expected to install it. As the installation file may be "
         L"corrupt or missing, please install it  again!{/c}{/f}",
         L"Confirm", L"Cancel", false},
        // Whether the signature or the MD5 failed, the package could not be verified.
        {MSG_MD5_FAIL,
         L"{f 1}The package could not be verified: its signature is not valid, so nothing was "
         L"installed. Please try again.{/f}",
         L"Confirm", L"Cancel", false},
        // The update-service box offers the failed view's Try again.
        {MSG_URL_FAIL, L"{f 1}Failed to connect to the server, please install it again{/c}{/f}",
         L"Confirm", L"Try again", true},
        {MSG_INTERNET_FAIL,
         L"{f 1}Your network is disconnected. Please check to see if the network is connected "
         L"properly. {/c}{/f}",
         L"Confirm", L"Cancel", false},
        {MSG_INTERNET_TIMEOUT,
         L"{f 1}Your download has been interrupted. Please check to see if the network is "
         L"connected properly. {/c}{/f}",
         L"Confirm", L"Cancel", false},
        {MSG_NO_ENOUGH_SPACE,
         L"{f 1}Insufficient local disk space is detected, the remaining space on the target disk "
         L"is **1**, and the required space is **2**{/c}{/f}",
         L"OK", L"", false},
        {MSG_CLICK_SHORTCUT,
         L"After the program is installed, please click the Kelvo Snapword shortcut on the "
         L"desktop to launch the program.",
         L"Confirm", L"", false},
        {MSG_NOT_SUPPORT_COUNTRY,
         L"{f 1}Sorry, does not provide service in your current region.Thank you for your "
         L"support!{/c}{/f}",
         L"Confirm", L"", false},
    };
    // The texts can only be checked while the box is open, so the checks run inside the callback.
    // The flag proves that it ran; without it a box that never opened would pass unnoticed.
    for (const KindTexts& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        bool seen = false;
        show(c.kind, [&](ui::HWND box) {
            seen = true;
            EXPECT_EQ(control(box, L"msg_describe")->GetText(), c.describe);
            EXPECT_EQ(control(box, L"msg_question")->GetText(), L"");
            EXPECT_EQ(control(box, L"btn_yes")->GetText(), c.yes);
            EXPECT_EQ(control(box, L"btn_no")->GetText(), c.no);
            EXPECT_TRUE(control(box, L"btn_yes")->IsVisible());
            EXPECT_EQ(control(box, L"btn_no")->IsVisible(), c.noVisible);
            // Every box shows its icon, the question whether to cancel too.
            ui::CControlUI* icon = control(box, L"iconimage");
            EXPECT_TRUE(icon->IsVisible());
            EXPECT_EQ(icon->GetBkImage(), c.kind == MSG_NOT_SUPPORT_COUNTRY
                                              ? L"skin/message_exclamation.png"
                                              : L"skin/message_warn.png");
            EXPECT_TRUE(HeadlessDriver::Click(box, L"closebtn"));
        });
        EXPECT_TRUE(seen);
    }
}

// One press and its whole effect: the value Show returns and what the owner must have received or
// become.
struct ClickCase {
    EnumMsgType kind;
    const wchar_t* button;
    int result;
    bool deletesPackage;  // message 2943 to the owner
    bool closesOwner;     // WM_CLOSE to the owner
    bool hidesOwner;
};

TEST_F(MessageBoxTest, ButtonsAnswerAndActOnTheOwnerByKind) {
    // A number cast to the enum stands for a kind without a rule of its own: the answers are plain
    // 1 and 2, and the owner gets nothing.
    const auto unknownKind = static_cast<EnumMsgType>(5);
    // The close button is not simply a no. For the cancel question it returns 1, the same as
    // Continue, and leaves the owner visible. For a timeout it returns 2 where both buttons return
    // 1, yet the package is deleted in all three. For an interrupted download only btn_no closes
    // the owner.
    const ClickCase cases[] = {
        {MSG_CANCEL_INSTALL, L"btn_yes", 1, false, false, false},
        {MSG_CANCEL_INSTALL, L"btn_no", 2, false, false, true},
        {MSG_CANCEL_INSTALL, L"closebtn", 1, false, false, false},
        {MSG_INSTALL_TIMEOUT, L"btn_yes", 1, true, false, false},
        {MSG_INSTALL_TIMEOUT, L"btn_no", 1, true, false, false},
        {MSG_INSTALL_TIMEOUT, L"closebtn", 2, true, false, false},
        {MSG_MD5_FAIL, L"btn_yes", 1, true, false, false},
        {MSG_MD5_FAIL, L"closebtn", 2, true, false, false},
        {MSG_URL_FAIL, L"btn_yes", 1, false, false, false},
        {MSG_URL_FAIL, L"btn_no", MessageBoxWnd::kResultTryAgain, false, false, false},
        {MSG_URL_FAIL, L"closebtn", 2, false, false, false},
        {MSG_INTERNET_FAIL, L"btn_no", 2, false, true, false},
        {MSG_INTERNET_TIMEOUT, L"btn_no", 2, false, true, false},
        {MSG_INTERNET_TIMEOUT, L"closebtn", 2, false, false, false},
        {MSG_APP_RUNNING, L"btn_yes", 1, false, false, false},
        {MSG_APP_RUNNING, L"btn_no", 2, false, false, false},
        {MSG_APP_RUNNING, L"closebtn", 2, false, false, false},
        {MSG_NOT_SUPPORT_COUNTRY, L"closebtn", 2, false, false, false},
        {unknownKind, L"btn_yes", 1, false, false, false},
        {unknownKind, L"btn_no", 2, false, false, false},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + platform::Narrow(c.button));
        // Earlier cases leave messages behind and one of them hides the owner, so both are reset
        // before the next box.
        owner_->received.clear();
        owner_->ShowWindow(true, true);
        bool ownerDisabled = false;
        const int result = show(c.kind, [&](ui::HWND box) {
            // Noted while the box is open, since the owner is enabled again by the time Show
            // returns.
            ownerDisabled = !ui::IsWindowEnabled(owner_->GetHWND());
            // Most kinds hide "btn_no"; its answer is still defined, so show it to press it.
            control(box, L"btn_no")->SetVisible(true);
            HeadlessDriver::ManagerOf(box);  // lay out again
            EXPECT_TRUE(HeadlessDriver::Click(box, c.button));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(ui::IsWindowEnabled(owner_->GetHWND()));
        EXPECT_EQ(owner_->count(MessageBoxWnd::kDeletePackageMessage), c.deletesPackage ? 1 : 0);
        EXPECT_EQ(owner_->count(ui::WM_CLOSE), c.closesOwner ? 1 : 0);
        EXPECT_EQ(owner_->IsVisible(), !c.hidesOwner);
        // No box may be left over, or a later case could find the wrong window.
        EXPECT_EQ(ui::FindWindow(L"MESSAGEBOX_UI_Frame"), nullptr);
    }
}

// Where the box's content (the skin's 448 x 184, inside the shadow's margin) is on the screen.
ui::RECT contentOnScreen(ui::HWND hwnd) {
    // The content rectangle is relative to the window, whose frame includes the shadow's margin.
    // Adding the frame's corner turns it into screen coordinates.
    const ui::RECT frame = ui::CWindowWnd::FromHandle(hwnd)->GetWindowRect();
    const ui::RECT content = HeadlessDriver::ManagerOf(hwnd)->GetContentRect();
    return ui::RECT{frame.left + content.left, frame.top + content.top, frame.left + content.right,
                    frame.top + content.bottom};
}

// Like ClickCase, but driven by the keyboard or a system command. The text in what both selects
// the action and names the case in a failure.
struct KeyCase {
    EnumMsgType kind;
    const char* what;  // "return", "escape", "tab return", "desktop close"
    int result;
    bool deletesPackage;
    bool closesOwner;
    bool hidesOwner;
};

TEST_F(MessageBoxTest, KeysAndTheDesktopsCloseAnswerAsTheButtonsDo) {
    // Return answers the focused button, which is "btn_yes" when the box opens; Escape and the
    // desktop's close answer as the close button, which never cancels the installation.
    const KeyCase cases[] = {
        {MSG_CANCEL_INSTALL, "return", 1, false, false, false},
        {MSG_CANCEL_INSTALL, "escape", 1, false, false, false},
        {MSG_CANCEL_INSTALL, "desktop close", 1, false, false, false},
        {MSG_CANCEL_INSTALL, "tab return", 2, false, false, true},
        {MSG_MD5_FAIL, "escape", 2, true, false, false},
        {MSG_URL_FAIL, "escape", 2, false, false, false},
        {MSG_PATH_ERROR, "return", 1, false, false, false},
        {MSG_PATH_ERROR, "desktop close", 2, false, false, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.what);
        owner_->received.clear();
        owner_->ShowWindow(true, true);
        const int result = show(c.kind, [&](ui::HWND box) {
            const std::string what = c.what;
            // Return relies on this focus, so it is checked before any key is sent.
            EXPECT_EQ(HeadlessDriver::ManagerOf(box)->GetFocus(), control(box, L"btn_yes"));
            if (what == "desktop close") {
                // The system command closes the box during the call, so the callback returns
                // without pressing a key on a window that is gone.
                ui::SendMessage(box, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
                return;
            }
            if (what == "tab return") {
                // Tab moves the focus from btn_yes to btn_no, so the Return that follows gives the
                // second answer: for the cancel question that is 2, and the owner is hidden.
                EXPECT_TRUE(HeadlessDriver::PressKey(box, ui::VK_TAB));
            }
            EXPECT_TRUE(
                HeadlessDriver::PressKey(box, what == "escape" ? ui::VK_ESCAPE : ui::VK_RETURN));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(owner_->count(MessageBoxWnd::kDeletePackageMessage), c.deletesPackage ? 1 : 0);
        EXPECT_EQ(owner_->count(ui::WM_CLOSE), c.closesOwner ? 1 : 0);
        EXPECT_EQ(owner_->IsVisible(), !c.hidesOwner);
        EXPECT_EQ(ui::FindWindow(L"MESSAGEBOX_UI_Frame"), nullptr);
    }
}

TEST_F(MessageBoxTest, TitleIsTheProductsNameAndAFrameAndShadowSetTheBoxOff) {
    // The name is static and outlasts this box. It is emptied further down, which both tests the
    // fallback and leaves no name behind for other tests.
    MessageBoxWnd::SetProductName(L"Kelvo Notes");
    show(MSG_CANCEL_INSTALL, [&](ui::HWND hwnd) {
        EXPECT_EQ(ui::CWindowWnd::FromHandle(hwnd)->GetTitle(), L"Kelvo Notes");
        const auto picture = ui::RenderWindow(hwnd);
        ASSERT_NE(picture, nullptr);
        const ui::RECT content = HeadlessDriver::ManagerOf(hwnd)->GetContentRect();
        ASSERT_GT(content.left, 0);  // headless pictures show the shadow's margin
        // Sampling in the middle of the lower edge keeps clear of the corners. The bottom
        // coordinate is exclusive, so bottom - 1 is the last row of the content and bottom the
        // first row of the shadow.
        const int middle = (content.left + content.right) / 2;
        // A grey frame line on the content's edge, a shadow below it, nothing farther out.
        const std::uint32_t frame = picture->Pixel(middle, content.bottom - 1);
        // The top byte of a pixel is its opacity and the low byte one colour channel. The frame
        // must be fully opaque and darker than near white, the shadow partly visible, and the
        // window's outer corner fully transparent.
        EXPECT_EQ(frame >> 24, 0xFFu);
        EXPECT_LT(frame & 0xFF, 0xE0u);
        EXPECT_GT(picture->Pixel(middle, content.bottom) >> 24, 0x20u);
        EXPECT_EQ(picture->Pixel(0, 0) >> 24, 0u);
        HeadlessDriver::Click(hwnd, L"btn_yes");
    });
    // Until the product's name is known a box takes its owner's title.
    MessageBoxWnd::SetProductName(L"");
    show(MSG_PATH_ERROR, [&](ui::HWND hwnd) {
        EXPECT_EQ(ui::CWindowWnd::FromHandle(hwnd)->GetTitle(), L"owner");
        HeadlessDriver::Click(hwnd, L"btn_yes");
    });
}

TEST_F(MessageBoxTest, BoxIsTheSkinsSizeCentredOnItsOwnerOrTheDisplay) {
    bltest::LogCapture log;
    // Moved away from the origin so that a box centred on the display, or placed without the
    // owner's offset, would not match.
    owner_->MoveWindow(100, 50, 650, 371);
    // Minimized before the box is shown: the box has to restore its owner, or it would be centred
    // on a window nobody sees.
    owner_->SendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    show(MSG_PATH_ERROR, [&](ui::HWND hwnd) {
        ui::CWindowWnd* box = ui::CWindowWnd::FromHandle(hwnd);
        EXPECT_EQ(box->GetOwner(), owner_->GetHWND());
        EXPECT_FALSE(owner_->IsMinimized());  // the owner came back first
        // In numbers the left edge is 100 + 101 = 201 and the top 50 + 93 = 143, with the odd
        // pixel of 187 / 2 dropped. The right and bottom edges are then 649 and 327.
        EXPECT_EQ(contentOnScreen(hwnd),
                  (ui::RECT{100 + (650 - 448) / 2, 50 + (371 - 184) / 2,
                            100 + (650 - 448) / 2 + 448, 50 + (371 - 184) / 2 + 184}));
        HeadlessDriver::Click(hwnd, L"btn_yes");
    });

    // Without an owner (the region check at start) nothing is disabled.
    const ui::DisplayInfo display = ui::GetDisplayInfo();
    show(
        MSG_NOT_SUPPORT_COUNTRY,
        [&](ui::HWND hwnd) {
            ui::CWindowWnd* box = ui::CWindowWnd::FromHandle(hwnd);
            EXPECT_EQ(box->GetOwner(), nullptr);
            EXPECT_TRUE(ui::IsWindowEnabled(owner_->GetHWND()));
            // Centring counts the content and not the frame with its shadow. On a display of 1920
            // by 1080 the corner would be at 736, 448.
            EXPECT_EQ(contentOnScreen(hwnd).left, (display.width - 448) / 2);
            EXPECT_EQ(contentOnScreen(hwnd).top, (display.height - 184) / 2);
            HeadlessDriver::Click(hwnd, L"btn_yes");
        },
        false);
    // Each box writes one log line with the number of its kind: 4 for the path error and 14 for
    // the region notice.
    EXPECT_EQ(log.countStartingWith(" Error Msg Box Tip: 4"), 1);
    EXPECT_EQ(log.countStartingWith(" Error Msg Box Tip: 14"), 1);
}

// The test moves the driver's clock by hand, so no real time passes and the limit can be hit to
// the millisecond. The settings file must be written before the box opens.
TEST_F(MessageBoxTest, AutoRunAnswersOneButtonBoxesAfterASecondButNeverAQuestion) {
    setAutoRun(true);
    bool openBeforeTheSecond = false;
    const int result = show(MSG_NO_ENOUGH_SPACE, [&](ui::HWND box) {
        // At 999 ms the box must still be there, and one more millisecond closes it with the
        // answer 1.
        driver_.AdvanceClock(999);
        openBeforeTheSecond = ui::IsWindow(box);
        driver_.AdvanceClock(1);
        EXPECT_FALSE(ui::IsWindow(box));
    });
    EXPECT_TRUE(openBeforeTheSecond);
    EXPECT_EQ(result, 1);

    // Kind 7 has one button too: its automatic answer is a "yes" and deletes the package.
    owner_->received.clear();
    EXPECT_EQ(show(MSG_MD5_FAIL, [&](ui::HWND) { driver_.AdvanceClock(1000); }), 1);
    EXPECT_EQ(owner_->count(MessageBoxWnd::kDeletePackageMessage), 1);
    // Kind 8's second button offers a retry and asks nothing: its answer is "yes" as before.
    EXPECT_EQ(show(MSG_URL_FAIL, [&](ui::HWND) { driver_.AdvanceClock(1000); }), 1);

    bool stillOpen = false;
    // Ten times the delay leaves the question open. It ends only because the test presses btn_no,
    // hence the 2.
    EXPECT_EQ(show(MSG_CANCEL_INSTALL,
                   [&](ui::HWND box) {
                       driver_.AdvanceClock(10000);
                       stillOpen = ui::IsWindow(box);
                       HeadlessDriver::Click(box, L"btn_no");
                   }),
              2);
    EXPECT_TRUE(stillOpen);
}

// The counterpart to the test above: same waiting time and a one-button box, but the key is
// missing from the settings file.
TEST_F(MessageBoxTest, WithoutAutoRunABoxWaitsForTheUser) {
    setAutoRun(false);
    bool stillOpen = false;
    show(MSG_PATH_ERROR, [&](ui::HWND box) {
        driver_.AdvanceClock(10000);
        stillOpen = ui::IsWindow(box);
        HeadlessDriver::Click(box, L"btn_yes");
    });
    EXPECT_TRUE(stillOpen);
}

// The language file's whole content goes into the table, and only the text of btn_yes is expected
// to differ between cases.
struct FixtureCase {
    const char* name;
    const char* languageFile;  // nullptr: no language file at all
    const wchar_t* yes;
};

// OK is the button text that MessageBox.xml itself carries. It stays when the language file is
// absent, cannot be parsed, or has no message page. With the second file Fine is found and
// replaces it, while the keys missing beside it do no harm.
TEST_F(MessageBoxTest, MissingLanguageTextsLeaveTheSkinsTexts) {
    const FixtureCase cases[] = {
        {"no message page",
         R"(<VerticalLayout><VerticalLayout name="language_english">
                <VerticalLayout name="install_page"><Label name="install_btn" text="Go" /></VerticalLayout>
            </VerticalLayout></VerticalLayout>)",
         L"OK"},
        {"missing keys",
         R"(<VerticalLayout><VerticalLayout name="language_english">
                <VerticalLayout name="message_page"><Label name="OkButtonText" text="Fine" /></VerticalLayout>
            </VerticalLayout></VerticalLayout>)",
         L"Fine"},
        {"broken file", "<VerticalLayout><Label name=", L"OK"},
        {"no file", nullptr, L"OK"},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, holding only the two files a box needs, so no shipped
        // language file can supply a text.
        bltest::TempDir skin;
        for (const char* file : {"MessageBox.xml", "font.xml"}) {
            fs::copy_file(std::string(BL_SOURCE_DIR "/skin/") + file, skin.file(file));
        }
        if (c.languageFile != nullptr) {
            skin.write("language/language_english.xml", c.languageFile);
        }
        // Chosen after the files are written. The folder disappears at the end of the round, and
        // the next round or the next SetUp selects another one.
        useSkinFolder(skin.path());
        show(MSG_PATH_ERROR, [&](ui::HWND box) {
            EXPECT_EQ(control(box, L"btn_yes")->GetText(), c.yes);
            // A one-button kind stays one button whatever the file holds.
            EXPECT_FALSE(control(box, L"btn_no")->IsVisible());
            HeadlessDriver::Click(box, L"btn_yes");
        });
    }
}

// A skin whose language files predate the verification text and the retry button keeps what it
// had: the MD5 text, and one button on the update-service box.
TEST_F(MessageBoxTest, OlderLanguageFilesKeepTheirTexts) {
    // Only the older keys are written, so the box must fall back to MD5FailDesText and has no
    // label for a retry.
    bltest::TempDir skin;
    for (const char* file : {"MessageBox.xml", "font.xml"}) {
        fs::copy_file(std::string(BL_SOURCE_DIR "/skin/") + file, skin.file(file));
    }
    skin.write("language/language_english.xml",
               R"(<VerticalLayout><VerticalLayout name="language_english">
                <VerticalLayout name="message_page">
                    <Label name="MD5FailDesText" text="MD5 failed" />
                    <Label name="UrlFailDexText" text="No server" />
                </VerticalLayout></VerticalLayout></VerticalLayout>)");
    useSkinFolder(skin.path());
    show(MSG_MD5_FAIL, [&](ui::HWND box) {
        EXPECT_EQ(control(box, L"msg_describe")->GetText(), L"MD5 failed");
        HeadlessDriver::Click(box, L"btn_yes");
    });
    show(MSG_URL_FAIL, [&](ui::HWND box) {
        EXPECT_EQ(control(box, L"msg_describe")->GetText(), L"No server");
        // Without a retry text the button stays hidden instead of showing up with a wrong label;
        // the shipped skin shows it for this kind.
        EXPECT_FALSE(control(box, L"btn_no")->IsVisible());
        HeadlessDriver::Click(box, L"btn_yes");
    });
}

// A failure's box names its label and the log on a line of its own, and grows by that line; a
// refused folder's box also says which reason it was.
TEST_F(MessageBoxTest, FailureBoxesSayTheirLabelTheLogAndTheReason) {
    // The details text holds markup braces and a starred field mark, so either being interpreted
    // would change what is read back below.
    MessageBoxWnd::Extras extras;
    extras.reasonKey = MessageBoxWnd::FolderRefusalKey(InstallFlow::FolderRefusal::TooLong);
    extras.details = L"Error DL009 · log: ~/{f 9}x**1**.log";
    // Registered directly because the show() helper has no way to pass extras.
    HeadlessDriver::OnNextModal([&](ui::HWND box) {
        // The reason follows the kind's own text after a line break mark, inside a font block of
        // its own.
        EXPECT_EQ(control(box, L"msg_describe")->GetText(),
                  L"{f 1}The installation path you have selected is invalid. Please choose "
                  L"again!{/c}{/f}{n}{f 1}The folder path is too long for the installer.{/f}");
        ui::CControlUI* details = control(box, L"msg_details");
        EXPECT_TRUE(details->IsVisible());
        // Plain text: a path's braces are never read as markup, nor its stars as fields.
        EXPECT_EQ(details->GetText(), extras.details);
        // Whether markup is on is a property of the label class, so the control is cast before it
        // is asked.
        auto* label = dynamic_cast<ui::CLabelUI*>(details);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->IsShowHtml());
        const ui::RECT content = HeadlessDriver::ManagerOf(box)->GetContentRect();
        // The box grows from 184 to 224, and the details must end above the buttons instead of
        // running into them.
        EXPECT_EQ(content.bottom - content.top, 184 + 40);  // the content, inside the shadow
        EXPECT_LE(details->GetPos().bottom, control(box, L"btn_yes")->GetPos().top);
        HeadlessDriver::Click(box, L"btn_yes");
    });
    EXPECT_EQ(MessageBoxWnd::Show(MSG_PATH_ERROR, 0, owner_->GetHWND(), extras), 1);

    // The keys name entries of the language file. None maps to an empty key, which means there is
    // no reason to look up.
    const std::pair<InstallFlow::FolderRefusal, const wchar_t*> reasons[] = {
        {InstallFlow::FolderRefusal::Unquotable, L"PathErrorQuoteText"},
        {InstallFlow::FolderRefusal::Unwritable, L"PathErrorWriteText"},
        {InstallFlow::FolderRefusal::TooLong, L"PathErrorLongText"},
        {InstallFlow::FolderRefusal::None, L""},
    };
    for (const auto& [reason, key] : reasons) {
        EXPECT_EQ(MessageBoxWnd::FolderRefusalKey(reason), key);
    }
}

TEST_F(MessageBoxTest, BoxAskedForFromAnotherThreadRunsOnTheUiThreadWhileTheCallerWaits) {
    // Taken here because the test itself runs on the UI thread; the callback notes its own thread
    // for the comparison at the end.
    const auto uiThread = std::this_thread::get_id();
    std::thread::id boxThread;
    HeadlessDriver::OnNextModal([&](ui::HWND box) {
        boxThread = std::this_thread::get_id();
        EXPECT_FALSE(ui::IsWindowEnabled(owner_->GetHWND()));
        HeadlessDriver::Click(box, L"btn_yes");
    });
    // Both are written by the starter thread and read on this one, so they are atomic.
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    // The owner's handle is fetched on this thread as the lambda is made, so the starter only
    // carries a copy of it.
    std::thread starter([&, owner = owner_->GetHWND()] {
        result = MessageBoxWnd::Show(MSG_CLICK_SHORTCUT, 0, owner);
        done = true;
        // The result is stored before done, and done before the wake-up, so the loop looks at its
        // condition again when there is something to see.
        ui::MessageLoop::Instance().WakeUp();
    });
    // The loop has to run before the join. The starter waits for its box to be answered and the
    // box runs on this thread, so joining first would leave both waiting for each other.
    ui::MessageLoop::Instance().RunUntil([&] { return done.load(); });
    starter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(boxThread, uiThread);
    EXPECT_TRUE(ui::IsWindowEnabled(owner_->GetHWND()));
}

TEST_F(MessageBoxTest, ABoxCanBeMadeWithoutAModalLoop) {
    // Screenshots of a box: made and shown, looked at, closed.
    auto* box = new MessageBoxWnd(MSG_INTERNET_FAIL, 0);
    // Shows the box and returns at once, with texts already filled in. No owner is given, and no
    // result is produced for anyone to wait for.
    const ui::HWND hwnd = box->createWindow(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(ui::IsWindowVisible(hwnd));
    EXPECT_EQ(control(hwnd, L"btn_yes")->GetText(), L"Confirm");
    EXPECT_TRUE(ui::DestroyWindow(hwnd));  // the box deletes itself
}

}  // namespace
