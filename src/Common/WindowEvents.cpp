// Placeholder until the window's views and events land.
#include "src/Common/InstallUIMainWnd.h"

int InstallUIMainWnd::startInstall() { return -1; }
void InstallUIMainWnd::setProgress(int) {}
void InstallUIMainWnd::showFailView() {}
void InstallUIMainWnd::onCloseClicked() {}
void InstallUIMainWnd::browseInstallPath() {}
bool InstallUIMainWnd::updateSpaceLabels(const std::wstring&) { return false; }
void InstallUIMainWnd::resizeWindowHeight(bool, bool) {}
void InstallUIMainWnd::setBlurBehind() {}
void InstallUIMainWnd::startBannerAnimation() {}
void InstallUIMainWnd::stopBannerTimer() {}
void InstallUIMainWnd::onOptionChanged(ui::TNotifyUI&) {}
