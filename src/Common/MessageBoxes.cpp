// Placeholder until the message box window lands: logs and answers 1.
#include "platform/Log.h"
#include "src/Common/InstallUIMainWnd.h"

int InstallUIMainWnd::ShowMessageBox(EnumMsgType kind, bool) {
    BL_LOG << " ShowMsgBox: " << static_cast<int>(kind);
    return 1;
}
