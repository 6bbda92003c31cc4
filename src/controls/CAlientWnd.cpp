/*
 * Shows a modal animated window while a detached thread starts the product. InitWindow finds the
 * controls, starts the frame timer and then the thread, which posts WM_CLOSE when it is done. The
 * thread works on copies and on the reference-counted Shared block, so it does not need the window
 * object. OnFinalMessage wakes the thread and deletes the window.
 */
#include "src/controls/CAlientWnd.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/ui/CControlUI.h"
#include "src/FuntionImpl.h"
#include "src/tables/UiLanguages.h"
#include "src/usage/SingleUserLog.h"

namespace {

// Never reset, so a second window continues the animation where the first left off.
int& FrameCounter() {
    static int counter = 0;
    return counter;
}

}  // namespace

// What the start thread and the window share: the thread waits on it, the window's end cuts the
// wait short.
struct CAlientWnd::Shared {
    std::mutex lock;
    std::condition_variable changed;
    // Read and written under lock. As a flag it also covers a window that closes before the thread
    // begins to wait: the wait then ends at once.
    bool windowGone = false;
};

CAlientWnd::CAlientWnd(StartRequest request)
    : request_(std::move(request)), shared_(std::make_shared<Shared>()) {}

CAlientWnd::~CAlientWnd() = default;

int CAlientWnd::NextFrame() {
    return FrameCounter() % kFrameCount;
}

// The object must come from new, since both the failed creation here and OnFinalMessage delete it.
// Callers must not touch it afterwards.
int CAlientWnd::showModal(ui::HWND owner) {
    if (Create(owner, request_.title,
               ui::WS_POPUPWINDOW | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN | ui::WS_DLGFRAME, 0,
               0, 0, 600, 400) == nullptr) {
        delete this;
        return -1;
    }
    CenterWindow();
    return static_cast<int>(ShowModal());
}

void CAlientWnd::InitWindow() {
    closeButton_ = paintManager_.FindControl(L"closebtn");
    minButton_ = paintManager_.FindControl(L"minbtn");
    foreImage_ = paintManager_.FindControl(L"foreImage");
    versionText_ = paintManager_.FindControl(L"version");
    paintManager_.SetLayoutRTL(isRightToLeft(request_.languageIndex));
    ui::SetTimer(GetHWND(), kFrameTimerId, kFramePeriodMs);
    // Comes last because the thread copies the window handle and may post WM_CLOSE soon after.
    startThread();
}

void CAlientWnd::startThread() {
    // Captures copies and not this, because the user can close the window while the product is
    // still starting.
    std::thread([hwnd = GetHWND(), request = request_, shared = shared_] {
        const int result = FuntionImpl::StartTargetMainExe(request.mainCommand, request.adminFlag,
                                                           request.subCommand);
        if (result != 0) {
            CSingleUserLog::GetInstance()->AddGA4Log("Other", "FlowError", "DL019", false);
            // The callback blocks this thread until it returns, so WM_CLOSE is posted only after
            // that.
            if (request.onStartFailed) {
                request.onStartFailed(hwnd);
            }
        } else {
            std::unique_lock<std::mutex> guard(shared->lock);
            shared->changed.wait_for(guard, std::chrono::seconds(request.gifDuration),
                                     [&shared] { return shared->windowGone; });
        }
        ui::PostMessage(hwnd, ui::WM_CLOSE);
    }).detach();
}

void CAlientWnd::OnClick(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender == closeButton_) {
        Close(kClosedByUser);
    } else if (msg.pSender == minButton_) {
        SendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    }
}

ui::LRESULT CAlientWnd::HandleCustomMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                                            bool& handled) {
    if (message == ui::WM_TIMER) {
        if (foreImage_ != nullptr) {
            wchar_t frame[32];
            // The precision pads to two digits: counter 25 gives 25 % 21 = 4 and
            // "skin/gif/bg04.png".
            std::swprintf(frame, sizeof frame / sizeof frame[0], L"skin/gif/bg%.2d.png",
                          FrameCounter() % kFrameCount);
            foreImage_->SetBkImage(frame);
        }
        ++FrameCounter();
        handled = true;
        return 0;
    }
    return ui::WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
}

void CAlientWnd::OnFinalMessage(ui::HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->windowGone = true;
    }
    // Ends the thread's gifDuration wait early, so it does not linger after the user closes the
    // window.
    shared_->changed.notify_all();
    ui::KillTimer(hwnd, kFrameTimerId);
    ui::WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}
