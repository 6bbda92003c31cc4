// Placeholder until language switching lands.
#include "src/Common/InstallUIMainWnd.h"

void InstallUIMainWnd::chooseInitialLanguage() {}
void InstallUIMainWnd::selectLanguageItem(int&) {}
void InstallUIMainWnd::applyLanguage(int index) { languageIndex = index; }
void InstallUIMainWnd::onLanguageSelected(ui::TNotifyUI&) {}
std::wstring InstallUIMainWnd::fontFaceFor(int) { return L"Microsoft YaHei"; }
