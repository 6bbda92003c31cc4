// The small branded window shown while the installed product starts: an animation over a
// waiting picture and the product name. Its own thread starts the product (so the pause before
// a sub-program and the time the window stays never block a message loop) and then closes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/WindowImplBase.h"

class CAlientWnd : public ui::WindowImplBase {
public:
    static constexpr ui::UINT kFrameTimerId = 1000;
    static constexpr ui::UINT kFramePeriodMs = 50;
    static constexpr int kFrameCount = 21;
    // Close code of the close button.
    static constexpr ui::UINT kClosedByUser = 2;

    struct StartRequest {
        int adminFlag = 0;
        std::wstring mainCommand;
        std::wstring subCommand;
        // The window title: the product name.
        std::wstring title;
        // Seconds the window stays once the product started.
        int gifDuration = 0;
        int languageIndex = 0;
        // Runs on the start thread when the product could not be started, with the start
        // window's handle; it shows the user a box and returns when the box is closed.
        std::function<void(ui::HWND startWindow)> onStartFailed;
    };

    explicit CAlientWnd(StartRequest request);
    ~CAlientWnd() override;

    // Creates the window over `owner`, runs it modally until its thread (or the user) closes it
    // and returns the close code. -1 when the window could not be made; the object is gone when
    // this returns in either case.
    int showModal(ui::HWND owner);

    std::wstring GetWindowClassName() const override { return L"CALIENTWND_UI_Frame"; }
    std::wstring GetSkinFile() override { return L"transWnd.xml"; }
    void InitWindow() override;
    void OnClick(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                                    bool& handled) override;
    void OnFinalMessage(ui::HWND hwnd) override;

    // The animation frame shown next (process-wide, as the frames run on across windows).
    static int NextFrame();

private:
    struct Shared;

    void startThread();

    StartRequest request_;
    std::shared_ptr<Shared> shared_;
    ui::CControlUI* closeButton_ = nullptr;
    ui::CControlUI* minButton_ = nullptr;
    ui::CControlUI* foreImage_ = nullptr;
    ui::CControlUI* versionText_ = nullptr;
};
