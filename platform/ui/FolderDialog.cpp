#include "platform/ui/FolderDialog.h"

#include <mutex>

#include "platform/ui/BackendPieces.h"
#include "platform/ui/MessageLoop.h"

namespace ui {
namespace {

std::mutex gPickerLock;
FolderPicker gPicker;

FolderPicker currentPicker() {
    std::lock_guard<std::mutex> guard(gPickerLock);
    return gPicker;
}

}  // namespace

FolderPicker ExchangeFolderPicker(FolderPicker next) {
    std::lock_guard<std::mutex> guard(gPickerLock);
    FolderPicker previous = std::move(gPicker);
    gPicker = std::move(next);
    return previous;
}

std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& title) {
    const FolderPicker picker = currentPicker();
    if (!picker) {
        return std::nullopt;
    }
    std::optional<std::wstring> answer;
    // Dialogs are windows and windows live on the UI thread.
    MessageLoop::Instance().RunOnUiThread([&] { answer = picker(owner, title); });
    return answer;
}

ScriptedFolderDialog::ScriptedFolderDialog(std::vector<std::optional<std::wstring>> answers)
    : answers_(answers.begin(), answers.end()) {
    previous_ = ExchangeFolderPicker([this](HWND owner, const std::wstring& title) {
        calls_.push_back(Call{owner, title});
        if (answers_.empty()) {
            return std::optional<std::wstring>();
        }
        std::optional<std::wstring> answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    });
}

ScriptedFolderDialog::~ScriptedFolderDialog() {
    ExchangeFolderPicker(std::move(previous_));
}

}  // namespace ui
