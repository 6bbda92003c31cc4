// Process entry: sets up the skin from the executable's resources, creates the main window
// (which loads the product configuration and opens the diagnostic log) and shuts down in order.
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/SingleUserLog.h"

int main() {
    // Real windows when a display is there; otherwise the windows run headless.
    ui::gtk::UseGtkWhenDisplayPresent();
    const auto skin =
        platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
    if (skin && !skin->empty()) {
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
        ui::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
    }

    auto* window = new InstallUIMainWnd();
    if (window->Create(nullptr, L"Kelvo Snapword",
                       ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600,
                       400) == nullptr) {
        delete window;
        return 0;
    }
    // The window closes right after its start-up steps; it deletes itself on its final message.
    ui::DestroyWindow(window->GetHWND());

    BL_LOG << " Wait exit 1";
    ui::CPaintManagerUI::Term();
    BL_LOG << " Wait exit 2";
    CSingleUserLog::GetInstance()->WaitThreadForExit();
    BL_LOG << " Wait exit 3";
    return 0;
}
