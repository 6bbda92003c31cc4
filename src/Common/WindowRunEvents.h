// The main window's side of an install run: every report becomes the window message it has
// always been (WindowMessages.h), posted to the window's handle, so it is safe to use after the
// window has closed (the messages then go nowhere). The blocking calls run on the UI thread and
// do nothing once the window has closed.
#pragma once

#include <string>

#include "platform/ui/UiDefs.h"
#include "src/install/InstallEvents.h"

class WindowRunEvents : public InstallEvents {
public:
    explicit WindowRunEvents(ui::HWND window) : window_(window) {}

    void infoQueryRunning(bool running) override;
    void progress(int percent) override;
    void packageFetched() override;
    void checkStarted() override;
    void installerStarted() override;
    void failed(Failure failure, int code) override;
    void installed() override;
    void startProduct() override;
    void endProgram() override;
    void installFolderMoved(const std::wstring& pathBox) override;
    void confirmPackageReplaced(const std::wstring& package) override;

private:
    void post(ui::UINT message, ui::WPARAM wParam = 0);

    ui::HWND window_;
};
