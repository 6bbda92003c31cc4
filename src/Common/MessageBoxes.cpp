// The main window's message boxes.
#include "platform/KnownFolders.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "src/Common/FailureWords.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/LanguageFormat.h"
#include "src/messagebox/MessageBoxWnd.h"

namespace {

// The boxes that tell of a failure with a label of its own.
bool TellsOfAFailure(EnumMsgType kind) {
    switch (kind) {
        case MSG_PATH_ERROR:
        case MSG_INSTALL_TIMEOUT:
        case MSG_MD5_FAIL:
        case MSG_URL_FAIL:
        case MSG_INTERNET_FAIL:
        case MSG_INTERNET_TIMEOUT:
        case MSG_NO_ENOUGH_SPACE:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::wstring InstallUIMainWnd::failureDetails(const std::string& label) const {
    if (label.empty() || errorDetailsFormat.empty()) {
        return {};
    }
    // The path reads left to right inside a right-to-left sentence too (a directional isolate).
    const std::wstring path =
        L"\u2066" + platform::Widen(FailureWords::ShortPath(logPath_, platform::HomeFolder())) +
        L"\u2069";
    return LanguageFormat::WithFields(errorDetailsFormat, {platform::Widen(label), path});
}

int InstallUIMainWnd::ShowMessageBox(EnumMsgType kind, bool owned) {
    BL_LOG << " ShowMsgBox: " << static_cast<int>(kind);
    MessageBoxWnd::Extras extras;
    if (TellsOfAFailure(kind)) {
        extras.details = failureDetails(failureLabel_);
    }
    if (kind == MSG_PATH_ERROR) {
        extras.reasonKey = MessageBoxWnd::FolderRefusalKey(installRefusal_.reason);
    }
    return MessageBoxWnd::Show(kind, languageIndex, owned ? GetHWND() : nullptr, std::move(extras));
}

int InstallUIMainWnd::showNoSpaceBox() {
    // The box names the free and the needed space of the drive that failed.
    BL_LOG << " ShowMsgBox: " << static_cast<int>(MSG_NO_ENOUGH_SPACE);
    MessageBoxWnd::Extras extras;
    extras.fields = {InstallFlow::SizeText(lastSpaceFree_),
                     InstallFlow::SizeText(lastSpaceNeeded_)};
    extras.details = failureDetails(failureLabel_);
    return MessageBoxWnd::Show(MSG_NO_ENOUGH_SPACE, languageIndex, GetHWND(), std::move(extras));
}
