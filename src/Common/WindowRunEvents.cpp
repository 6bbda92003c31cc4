/*
 * Carries the events of an install run to the main window. Most calls post a message to window_
 * and return without waiting, so the window handles them on its own thread in its message handler.
 * The info query works through a window timer instead, a moved install folder is handed to the UI
 * thread as a function, and the replaced-package notice opens a box.
 */
#include "src/Common/WindowRunEvents.h"

#include "platform/ui/CWindowWnd.h"
#include "platform/ui/MessageLoop.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/WindowMessages.h"
#include "src/messagebox/MessageBoxWnd.h"

using namespace WindowMessages;

namespace {

ui::UINT MessageOf(InstallEvents::Failure failure) {
    switch (failure) {
        case InstallEvents::Failure::Download:
            return kDownloadFailed;
        case InstallEvents::Failure::NoSpace:
            return kNoSpace;
        case InstallEvents::Failure::SignatureInvalid:
            return kSignatureInvalid;
        case InstallEvents::Failure::Installer:
            break;
    }
    // An installer failure has no message of its own and ends as kInstallerTimedOut, as would a
    // value outside the enumeration.
    return kInstallerTimedOut;
}

}  // namespace

void WindowRunEvents::post(ui::UINT message, ui::WPARAM wParam) {
    ui::PostMessage(window_, message, wParam, 0);
}

void WindowRunEvents::infoQueryRunning(bool running) {
    // The bar creeps while the query runs.
    if (running) {
        ui::SetTimer(window_, kInfoQueryTimer, 2000);
    } else {
        ui::KillTimer(window_, kInfoQueryTimer);
    }
}

void WindowRunEvents::progress(int percent) {
    post(kProgress, static_cast<ui::WPARAM>(percent));
}

void WindowRunEvents::packageFetched() {
    post(kPackageFetched);
}

void WindowRunEvents::checkStarted() {
    post(kCheckStarted);
}

void WindowRunEvents::installerStarted() {
    post(kInstallerStarted);
}

void WindowRunEvents::failed(Failure failure, int code) {
    post(MessageOf(failure), static_cast<ui::WPARAM>(code));
}

void WindowRunEvents::installed() {
    post(kInstalled);
}

void WindowRunEvents::startProduct() {
    post(kStartProduct);
}

void WindowRunEvents::endProgram() {
    post(ui::WM_CLOSE);
}

void WindowRunEvents::installFolderMoved(const std::wstring& pathBox) {
    const ui::HWND handle = window_;
    // The function captures pathBox by reference, so RunOnUiThread must finish it before
    // returning. The window is found by handle, not by a stored pointer.
    ui::MessageLoop::Instance().RunOnUiThread([&] {
        // Nothing to show once the window has closed.
        if (auto* window = dynamic_cast<InstallUIMainWnd*>(ui::CWindowWnd::FromHandle(handle))) {
            window->setInstallPathBox(pathBox);
        }
    });
}

void WindowRunEvents::confirmPackageReplaced(const std::wstring& package) {
    MessageBoxWnd::ShowPlain(
        L"提示",
        L"程序包下载已完成且通过了校验，请手动替换程序包再继续。程序包路径是：\r\n" + package,
        window_);
}
