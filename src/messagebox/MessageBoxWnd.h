// The installer's message box: one modal window of the skin's MessageBox.xml for every question
// and error. The kind decides the texts (from the "message_page" of the current language file),
// which buttons show, what each button answers and what it does to the owner window. Its title
// is the product's name. It opens with the keyboard focus on "btn_yes" (Return answers it, Tab
// reaches the other buttons); Escape and the desktop's close request answer as its close
// button does, which never cancels anything.
//
// Boxes live on the heap and delete themselves when their window is gone:
//     int result = MessageBoxWnd::Show(MSG_PATH_ERROR, languageIndex, ownerHandle);
// A box shown from another thread runs on the UI thread while that thread waits for the result.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/WindowImplBase.h"
#include "src/Common/InstallFlow.h"
#include "src/messagebox/EnumMsgType.h"

class MessageBoxWnd : public ui::WindowImplBase {
public:
    // Posted to the owner: delete the downloaded package and its resume file.
    static constexpr ui::UINT kDeletePackageMessage = ui::WM_USER + 1919;
    // With AutoRun, a box with one button answers itself after this timer fires once.
    static constexpr ui::UINT kAutoRunTimerId = 777;
    static constexpr ui::UINT kAutoRunDelayMs = 1000;
    // The update-service box's second button: try the installation again.
    static constexpr int kResultTryAgain = 3;

    // What a box may say besides its kind's texts.
    struct Extras {
        // Replace the describe text's fields "**1**", "**2**", ... by position (the
        // not-enough-space box names free and needed space).
        std::vector<std::wstring> fields;
        // A "message_page" text added to the describe text as a sentence of its own (why an
        // install folder was refused).
        std::wstring reasonKey;
        // A plain line under the texts: the failure label and where the log is.
        std::wstring details;
    };
    // The "message_page" key that says why a folder was refused; empty for no reason.
    static std::wstring FolderRefusalKey(InstallFlow::FolderRefusal reason);

    MessageBoxWnd(EnumMsgType kind, int languageIndex);

    // The product's name, the title of every box from now on (any thread). Until it is set a
    // box takes its owner's title.
    static void SetProductName(const std::wstring& name);
    static std::wstring ProductName();

    // Creates a box, shows it modally over `owner` (nullptr: no owner, centred on the display)
    // and returns its result.
    static int Show(EnumMsgType kind, int languageIndex, ui::HWND owner);
    // The same for a box whose describe text carries fields "**1**", "**2**", ...: each is
    // replaced by the value at its position (the not-enough-space box names free and needed
    // space).
    static int Show(EnumMsgType kind, int languageIndex, ui::HWND owner,
                    std::vector<std::wstring> fields);
    // The same with everything a box may say besides.
    static int Show(EnumMsgType kind, int languageIndex, ui::HWND owner, Extras extras);
    // A box of a fixed text with one OK button, outside the language files (test switches).
    static int ShowPlain(const std::wstring& caption, const std::wstring& text, ui::HWND owner);

    // Shows the box modally and returns the code it was closed with; the owner is disabled
    // meanwhile. The object is gone when this returns (0 when the window could not be made).
    int showModal(ui::HWND owner);
    // Creates the window over `owner`, restores a minimised owner, centres and shows the box
    // without waiting for it (the window's own loop or a screenshot takes over). nullptr when the
    // skin could not be built; the object is then still the caller's.
    ui::HWND createWindow(ui::HWND owner);

    std::wstring GetWindowClassName() const override { return L"MESSAGEBOX_UI_Frame"; }
    ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;
    void OnFinalMessage(ui::HWND hwnd) override;
    ~MessageBoxWnd() override;
    void InitWindow() override;
    void OnClick(ui::TNotifyUI& msg) override;
    bool ResponseDefaultKeyEvent(ui::WPARAM key) override;
    ui::LRESULT OnSysCommand(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                             bool& handled) override;
    std::wstring GetSkinFile() override { return L"MessageBox.xml"; }

    EnumMsgType kind() const { return kind_; }

private:
    // What the box's controls show for its kind.
    struct Content {
        std::wstring describeKey;
        std::wstring questionKey;
        std::wstring yesKey;
        std::wstring noKey;
        bool noVisible = false;
    };
    static bool contentOf(EnumMsgType kind, Content& content);

    void fillTexts();
    // The answer of a button by name: "btn_yes", "btn_no", "closebtn" or "minbtn".
    void answer(const std::wstring& button);
    void postToOwner(ui::UINT message);
    void finish(ui::UINT result);

    // Makes room for the details line under the texts and fills it.
    void showDetails();

    EnumMsgType kind_;
    int languageIndex_;
    Extras extras_;
    // Set for a plain box: its caption and text.
    std::optional<std::pair<std::wstring, std::wstring>> plain_;
    ui::HWND parent_ = nullptr;
    bool answered_ = false;

    ui::CControlUI* closeButton_ = nullptr;
    ui::CControlUI* minButton_ = nullptr;
    ui::CControlUI* yesButton_ = nullptr;
    ui::CControlUI* noButton_ = nullptr;
    ui::CControlUI* describeText_ = nullptr;
    ui::CControlUI* questionText_ = nullptr;
    ui::CControlUI* iconImage_ = nullptr;
    ui::CControlUI* detailsText_ = nullptr;
};
