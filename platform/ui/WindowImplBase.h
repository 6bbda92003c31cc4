// The base of the program's skinned windows. Creating the window builds its skin file
// (GetSkinFile) with the dialog builder, gives the window the skin's size, and calls InitWindow.
// Messages go, in order, to the base handlers (OnCreate, OnClose, OnDestroy, OnSize,
// OnSysCommand), then HandleCustomMessage, then the paint manager's input handling (a key it
// leaves goes to ResponseDefaultKeyEvent), then the default window procedure. Notifications go to
// the handler bound for their type (BindNotify), "click" by default to OnClick.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/ui/CDialogBuilder.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"

namespace ui {

class WindowImplBase : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hwnd) override;
    void Notify(TNotifyUI& msg) override;
    // Default: "closebtn" closes, "minbtn" minimises.
    virtual void OnClick(TNotifyUI& msg);
    CControlUI* CreateControl(const std::wstring& className) override;

    virtual std::wstring GetSkinFile() = 0;
    virtual std::wstring GetSkinFolder() { return {}; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // A key press that no control took: Escape while no list is open, any key while nothing has
    // the focus. True when the window used it (a box closes on Escape).
    virtual bool ResponseDefaultKeyEvent(WPARAM /*key*/) { return false; }

    CPaintManagerUI& GetPaintManager() { return paintManager_; }
    // Routes notifications of `type` to `handler` instead of the default dispatch.
    void BindNotify(const std::wstring& type, std::function<void(TNotifyUI&)> handler);
    // Why the skin could not be built (after a failed Create).
    const std::wstring& GetSkinError() const { return skinError_; }

protected:
    CPaintManagerUI paintManager_;

private:
    std::map<std::wstring, std::function<void(TNotifyUI&)>> notifyHandlers_;
    std::wstring skinError_;
};

}  // namespace ui
