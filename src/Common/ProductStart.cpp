// Placeholder until the product start lands.
#include "src/Common/InstallUIMainWnd.h"

std::wstring InstallUIMainWnd::getStartExePaths(std::wstring&, int&) { return {}; }
void InstallUIMainWnd::RunStartApp() { productStarted = true; }
void InstallUIMainWnd::onStartApp() {}
