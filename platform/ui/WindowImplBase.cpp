/*
 * Runs a skinned window from its creation message to its notifications. HandleMessage offers each
 * message to a chain of handlers, and the first that reports it handled ends the chain. OnCreate
 * builds the control tree, hands it to the paint manager and registers the window as a notifier.
 * From then on Notify passes control events to bound handlers or to OnClick.
 */
#include "platform/ui/WindowImplBase.h"

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"

namespace ui {

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
    paintManager_.RemoveNotifier(this);
}

void WindowImplBase::OnFinalMessage(HWND) {
    paintManager_.RemoveNotifier(this);
}

void WindowImplBase::BindNotify(const std::wstring& type, std::function<void(TNotifyUI&)> handler) {
    notifyHandlers_[type] = std::move(handler);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // A bound handler replaces the default, so binding the click type keeps OnClick from running.
    const auto found = notifyHandlers_.find(msg.sType);
    if (found != notifyHandlers_.end()) {
        found->second(msg);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        OnClick(msg);
    }
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"closebtn") {
        Close();
    } else if (name == L"minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

CControlUI* WindowImplBase::CreateControl(const std::wstring&) {
    return nullptr;
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Starts true, so a handler that leaves the flag alone ends the message here. OnCreate relies
    // on that to return its -1; the other base handlers clear it to let the message go on.
    bool handled = true;
    LRESULT result = 0;
    switch (message) {
        case WM_CREATE:
            result = OnCreate(message, wParam, lParam, handled);
            break;
        case WM_CLOSE:
            result = OnClose(message, wParam, lParam, handled);
            break;
        case WM_DESTROY:
            result = OnDestroy(message, wParam, lParam, handled);
            break;
        case WM_SIZE:
            result = OnSize(message, wParam, lParam, handled);
            break;
        case WM_SYSCOMMAND:
            result = OnSysCommand(message, wParam, lParam, handled);
            break;
        default:
            handled = false;
            break;
    }
    if (handled) {
        return result;
    }
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled) {
        return result;
    }
    if (paintManager_.MessageHandler(message, wParam, lParam, result)) {
        return result;
    }
    if (message == WM_KEYDOWN && ResponseDefaultKeyEvent(wParam)) {
        return 0;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool&) {
    paintManager_.Init(GetHWND());
    std::wstring skin = GetSkinFile();
    const std::wstring folder = GetSkinFolder();
    // The folder is joined only when skins are read from files: "skins" and "main.xml" become
    // "skins/main.xml", with no second separator if the folder already ends in one.
    if (!folder.empty() && CPaintManagerUI::GetResourceType() == UILIB_FILE) {
        skin = folder + (folder.back() == L'/' || folder.back() == L'\\' ? L"" : L"/") + skin;
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(skin, L"xml", this, &paintManager_);
    skinError_ = builder.GetLastErrorText();
    if (root == nullptr) {
        BL_LOG << " [Error]: window skin " << platform::Narrow(skin)
               << " not built: " << platform::Narrow(skinError_);
        // Refuses the creation; the reason stays available through GetSkinError().
        return -1;
    }
    paintManager_.AttachDialog(root);
    paintManager_.AddNotifier(this);
    // The skin's size is the content's; a drop shadow takes a margin around it.
    const SIZE initial = paintManager_.GetInitSize();
    const int margin = paintManager_.GetShadowMargin();
    if (initial.cx > 0 && initial.cy > 0) {
        // The margin counts on both sides: a 400 x 300 skin with margin 8 gets a client area of
        // 416 x 316.
        ResizeClient(initial.cx + 2 * margin, initial.cy + 2 * margin);
    }
    // Layout comes first so that InitWindow finds the controls placed, and the notification comes
    // last so that handlers bound in InitWindow can receive it.
    paintManager_.UpdateLayout();
    InitWindow();
    paintManager_.SendNotify(root, DUI_MSGTYPE_WINDOWINIT);
    return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& handled) {
    // Only marks the layout as out of date; PaintWindow brings it up to date before drawing.
    paintManager_.NeedUpdate();
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

}  // namespace ui
