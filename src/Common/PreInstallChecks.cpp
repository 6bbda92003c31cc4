// Placeholder until the pre-install checks land: every check passes.
#include "src/Common/InstallUIMainWnd.h"

bool InstallUIMainWnd::AppIsRunning() { return true; }
bool InstallUIMainWnd::checkInstallEnvironment() { return true; }
int InstallUIMainWnd::EnoughFreeSpace(bool, int64_t, uint64_t&) { return 1; }
int InstallUIMainWnd::relocateInstallPath() { return 1; }
bool InstallUIMainWnd::isPathPendingRename(const std::wstring&) { return false; }
int InstallUIMainWnd::stopProductService() { return 0; }
bool InstallUIMainWnd::IsNotSupport(bool) { return false; }
int InstallUIMainWnd::GetIEProxyConfig() { return 0; }
