#include "src/messagebox/MessageBoxWnd.h"

#include <mutex>

#include "platform/Log.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/MessageLoop.h"
#include "settings/LocalSettings.h"
#include "src/Common/LanguageFormat.h"
#include "src/messagebox/LanguageFile.h"
#include "src/tables/UiLanguages.h"

namespace {

constexpr std::uint32_t kBoxStyle = ui::WS_POPUPWINDOW | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS |
                                    ui::WS_CLIPCHILDREN | ui::WS_DLGFRAME;
// The skin gives the box its own size once it is built.
constexpr int kCreateWidth = 452;
constexpr int kCreateHeight = 190;

constexpr ui::UINT kResultYes = 1;
constexpr ui::UINT kResultNo = 2;

struct ProductNameStore {
    std::mutex lock;
    std::wstring name;
};

ProductNameStore& productNameStore() {
    static auto* store = new ProductNameStore();  // used until the process ends
    return *store;
}

// The row of the icon and the texts, which grows by the details line's height when there is one.
constexpr wchar_t kMessageRow[] = L"msg_row";

}  // namespace

void MessageBoxWnd::SetProductName(const std::wstring& name) {
    ProductNameStore& store = productNameStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.name = name;
}

std::wstring MessageBoxWnd::ProductName() {
    ProductNameStore& store = productNameStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.name;
}

MessageBoxWnd::MessageBoxWnd(EnumMsgType kind, int languageIndex)
    : kind_(kind), languageIndex_(languageIndex) {}

MessageBoxWnd::~MessageBoxWnd() = default;

int MessageBoxWnd::Show(EnumMsgType kind, int languageIndex, ui::HWND owner) {
    return (new MessageBoxWnd(kind, languageIndex))->showModal(owner);
}

int MessageBoxWnd::Show(EnumMsgType kind, int languageIndex, ui::HWND owner,
                        std::vector<std::wstring> fields) {
    Extras extras;
    extras.fields = std::move(fields);
    return Show(kind, languageIndex, owner, std::move(extras));
}

int MessageBoxWnd::Show(EnumMsgType kind, int languageIndex, ui::HWND owner, Extras extras) {
    auto* box = new MessageBoxWnd(kind, languageIndex);
    box->extras_ = std::move(extras);
    return box->showModal(owner);
}

std::wstring MessageBoxWnd::FolderRefusalKey(InstallFlow::FolderRefusal reason) {
    switch (reason) {
        case InstallFlow::FolderRefusal::Unquotable:
            return L"PathErrorQuoteText";
        case InstallFlow::FolderRefusal::Unwritable:
            return L"PathErrorWriteText";
        case InstallFlow::FolderRefusal::TooLong:
            return L"PathErrorLongText";
        case InstallFlow::FolderRefusal::None:
            break;
    }
    return {};
}

int MessageBoxWnd::ShowPlain(const std::wstring& caption, const std::wstring& text,
                             ui::HWND owner) {
    auto* box = new MessageBoxWnd(static_cast<EnumMsgType>(0), 0);
    box->plain_.emplace(caption, text);
    return box->showModal(owner);
}

int MessageBoxWnd::showModal(ui::HWND owner) {
    ui::MessageLoop& loop = ui::MessageLoop::Instance();
    if (!loop.BindIfUnbound()) {
        // Windows run on the UI thread; this thread waits there for the answer.
        int result = 0;
        loop.RunOnUiThread([&] { result = showModal(owner); });
        return result;
    }
    if (createWindow(owner) == nullptr) {
        delete this;
        return 0;
    }
    // The window deletes this object when it closes: nothing of it is used after the loop.
    return static_cast<int>(ShowModal());
}

ui::HWND MessageBoxWnd::createWindow(ui::HWND owner) {
    ui::MessageLoop& loop = ui::MessageLoop::Instance();
    if (!loop.BindIfUnbound()) {
        ui::HWND made = nullptr;
        loop.RunOnUiThread([&] { made = createWindow(owner); });
        return made;
    }
    parent_ = ui::IsWindow(owner) ? owner : nullptr;
    std::wstring title = plain_ ? plain_->first : ProductName();
    if (title.empty()) {
        if (const ui::CWindowWnd* ownerWindow = ui::CWindowWnd::FromHandle(parent_)) {
            title = ownerWindow->GetTitle();
        }
    }
    if (Create(parent_, title, kBoxStyle, 0, 0, 0, kCreateWidth, kCreateHeight) == nullptr) {
        BL_LOG << " [Error]: message box " << static_cast<int>(kind_) << " not created";
        return nullptr;
    }
    if (parent_ != nullptr) {
        // A minimised owner comes back so the box is not shown over nothing.
        ui::SendMessage(parent_, ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    }
    CenterWindow();
    ShowWindow(true, true);
    return GetHWND();
}

ui::LRESULT MessageBoxWnd::HandleMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message == ui::WM_TIMER && wParam == kAutoRunTimerId) {
        ui::KillTimer(GetHWND(), kAutoRunTimerId);
        answer(L"btn_yes");
        return 0;
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void MessageBoxWnd::OnFinalMessage(ui::HWND hwnd) {
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

void MessageBoxWnd::InitWindow() {
    BL_LOG << " Error Msg Box Tip: " << static_cast<int>(kind_);
    closeButton_ = paintManager_.FindControl(L"closebtn");
    minButton_ = paintManager_.FindControl(L"minbtn");
    yesButton_ = paintManager_.FindControl(L"btn_yes");
    noButton_ = paintManager_.FindControl(L"btn_no");
    describeText_ = paintManager_.FindControl(L"msg_describe");
    questionText_ = paintManager_.FindControl(L"msg_question");
    iconImage_ = paintManager_.FindControl(L"iconimage");
    detailsText_ = paintManager_.FindControl(L"msg_details");

    // The box reads in the direction of its texts' language.
    paintManager_.SetLayoutRTL(isRightToLeft(languageIndex_));
    fillTexts();
    showDetails();

    // Return answers the first button; the mark shows which one that is.
    if (yesButton_ != nullptr && yesButton_->IsVisible()) {
        paintManager_.SetFocus(yesButton_);
        paintManager_.SetFocusVisible(true);
    }

    // Unattended runs answer boxes that ask nothing; a question (two buttons) waits for a user.
    // The update-service box's second button offers a retry, it asks nothing.
    const bool asks = noButton_ != nullptr && noButton_->IsVisible() && kind_ != MSG_URL_FAIL;
    if (!asks && isAutoRun()) {
        ui::SetTimer(GetHWND(), kAutoRunTimerId, kAutoRunDelayMs);
    }
}

bool MessageBoxWnd::contentOf(EnumMsgType kind, Content& content) {
    switch (kind) {
        case MSG_CANCEL_INSTALL:
            content = {L"CancelDesText", L"CancelQueText", L"ContinueText", L"CancelText", true};
            return true;
        case MSG_APP_RUNNING:
            content = {L"AppExistDesText", L"AppExistQueText", L"OkButtonText", L"NoText", false};
            return true;
        case MSG_PATH_ERROR:
            content = {L"PathErrorDesText", L"", L"OkButtonText", L"", false};
            return true;
        case MSG_INSTALL_TIMEOUT:
            content = {L"InstallRunTimeOutDesText", L"InstallRunTimeOutQueText", L"ConfirmText",
                       L"CancelText", false};
            return true;
        case MSG_MD5_FAIL:
            content = {L"MD5FailDesText", L"MD5FailQueText", L"ConfirmText", L"CancelText", false};
            return true;
        case MSG_URL_FAIL:
            // Its second button is the failed view's Try again (the window's own text for it).
            content = {L"UrlFailDexText", L"UrlFailQueText", L"ConfirmText", L"retry_btn", true};
            return true;
        case MSG_INTERNET_FAIL:
            content = {L"InternetFailDesText", L"InternetFailQueText", L"ConfirmText",
                       L"CancelText", false};
            return true;
        case MSG_INTERNET_TIMEOUT:
            content = {L"InternetTimeoutDesText", L"InternetTimeoutQueText", L"ConfirmText",
                       L"CancelText", false};
            return true;
        case MSG_NO_ENOUGH_SPACE:
            content = {L"NoEnoughSpaceDesText", L"", L"OkButtonText", L"", false};
            return true;
        case MSG_CLICK_SHORTCUT:
            content = {L"ClickShortcutToLaunchText", L"", L"ConfirmText", L"", false};
            return true;
        case MSG_NOT_SUPPORT_COUNTRY:
            content = {L"NotSupportCountryText", L"", L"ConfirmText", L"", false};
            return true;
    }
    return false;
}

void MessageBoxWnd::fillTexts() {
    if (plain_) {
        if (noButton_ != nullptr) {
            noButton_->SetVisible(false);
        }
        for (const auto& [control, text] :
             {std::pair{describeText_, plain_->second}, std::pair{questionText_, std::wstring()},
              std::pair{yesButton_, std::wstring(L"OK")}}) {
            if (control != nullptr) {
                control->SetText(text);
            }
        }
        return;
    }
    Content content;
    if (!contentOf(kind_, content)) {
        return;  // an unknown kind keeps the skin's texts and both buttons
    }
    // The look of the kind does not depend on the language file: a box that must not offer a
    // second answer never does, even when its texts cannot be read. Every box shows its icon,
    // the question whether to cancel too.
    if (kind_ == MSG_NOT_SUPPORT_COUNTRY && iconImage_ != nullptr) {
        iconImage_->SetBkImage(L"skin/message_exclamation.png");
    }
    if (!content.noVisible && noButton_ != nullptr) {
        noButton_->SetVisible(false);
    }

    const LanguageFile file(languageIndex_);
    const auto page = file.Page(L"message_page");
    if (!page) {
        BL_LOG << " [Error]: no message texts for language " << languageIndex_;
        return;
    }
    const auto textOf = [&page](const std::wstring& key) {
        return key.empty() ? std::wstring() : LanguageFile::TextOf(*page, key);
    };
    std::wstring describeKey = content.describeKey;
    // The box of a failed package check says the package could not be verified; a skin whose
    // language files lack that text keeps its MD5 text.
    if (kind_ == MSG_MD5_FAIL && !textOf(L"VerifyFailDesText").empty()) {
        describeKey = L"VerifyFailDesText";
    }
    std::wstring describe = LanguageFormat::WithFields(textOf(describeKey), extras_.fields);
    if (const std::wstring reason = textOf(extras_.reasonKey); !reason.empty()) {
        describe += L"{n}{f 1}" + reason + L"{/f}";
    }
    std::wstring noText = textOf(content.noKey);
    if (kind_ == MSG_URL_FAIL) {
        const auto windowPage = file.Page(L"install_page");
        noText = windowPage ? LanguageFile::TextOf(*windowPage, content.noKey) : std::wstring();
        if (noText.empty() && noButton_ != nullptr) {
            noButton_->SetVisible(false);  // a language file without the text offers no retry
        }
    }
    const std::pair<ui::CControlUI*, std::wstring> texts[] = {
        {yesButton_, textOf(content.yesKey)},
        {noButton_, noText},
        {describeText_, describe},
        {questionText_, textOf(content.questionKey)},
    };
    for (const auto& [control, text] : texts) {
        if (control != nullptr) {
            control->SetText(text);
        }
    }
}

void MessageBoxWnd::showDetails() {
    if (detailsText_ == nullptr) {
        return;
    }
    const bool shown = !extras_.details.empty();
    detailsText_->SetText(extras_.details);
    detailsText_->SetVisible(shown);
    if (!shown) {
        return;
    }
    // The box grows by the line's height, so the message keeps all of its room.
    const int extra = detailsText_->GetFixedHeight() + detailsText_->GetPadding().top;
    if (ui::CControlUI* row = paintManager_.FindControl(kMessageRow)) {
        row->SetFixedHeight(row->GetFixedHeight() + extra);
    }
    const ui::SIZE size = GetClientSize();
    ResizeClient(size.cx, size.cy + extra);
}

void MessageBoxWnd::OnClick(ui::TNotifyUI& msg) {
    if (msg.pSender != nullptr) {
        answer(msg.pSender->GetName());
    }
}

bool MessageBoxWnd::ResponseDefaultKeyEvent(ui::WPARAM key) {
    if (key != ui::VK_ESCAPE) {
        return false;
    }
    answer(L"closebtn");
    return true;
}

ui::LRESULT MessageBoxWnd::OnSysCommand(ui::UINT, ui::WPARAM wParam, ui::LPARAM, bool& handled) {
    handled = wParam == ui::SC_CLOSE;
    if (handled) {
        answer(L"closebtn");
    }
    return 0;
}

void MessageBoxWnd::answer(const std::wstring& button) {
    if (button == L"minbtn") {
        SendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
        return;
    }
    const bool yes = button == L"btn_yes";
    const bool no = button == L"btn_no";
    const bool close = button == L"closebtn";
    // One answer per box: a second click before the window is gone does nothing more.
    if ((!yes && !no && !close) || answered_) {
        return;
    }
    switch (kind_) {
        case MSG_CANCEL_INSTALL:
            if (no) {
                // Cancelling ends the installer: nothing stays on screen while it shuts down.
                ShowWindow(false, false);
                if (ui::CWindowWnd* owner = ui::CWindowWnd::FromHandle(parent_)) {
                    owner->ShowWindow(false, false);
                }
                finish(kResultNo);
            } else {
                finish(kResultYes);
            }
            return;
        case MSG_INSTALL_TIMEOUT:
        case MSG_MD5_FAIL:
            // Whatever the answer, the package that failed is not used again.
            postToOwner(kDeletePackageMessage);
            finish(close ? kResultNo : kResultYes);
            return;
        case MSG_URL_FAIL:
            // Its second button tries again (the window starts the run anew).
            finish(yes ? kResultYes : (no ? kResultTryAgain : kResultNo));
            return;
        case MSG_INTERNET_FAIL:
        case MSG_INTERNET_TIMEOUT:
            if (no) {
                postToOwner(ui::WM_CLOSE);
            }
            finish(yes ? kResultYes : kResultNo);
            return;
        default:
            finish(yes ? kResultYes : kResultNo);
            return;
    }
}

void MessageBoxWnd::postToOwner(ui::UINT message) {
    if (parent_ != nullptr) {
        ui::PostMessage(parent_, message, 0, 0);
    }
}

void MessageBoxWnd::finish(ui::UINT result) {
    answered_ = true;
    ui::KillTimer(GetHWND(), kAutoRunTimerId);
    Close(result);
}
