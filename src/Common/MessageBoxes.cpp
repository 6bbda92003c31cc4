// The main window's message boxes.
#include "platform/Log.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/messagebox/MessageBoxWnd.h"

int InstallUIMainWnd::ShowMessageBox(EnumMsgType kind, bool owned) {
    BL_LOG << " ShowMsgBox: " << static_cast<int>(kind);
    return MessageBoxWnd::Show(kind, languageIndex, owned ? GetHWND() : nullptr);
}
