/*
 * Turns a request for a folder into a call of one replaceable picker function, shared by the
 * process and guarded by a mutex. BrowseForFolder copies the picker, reduces the start path to a
 * folder that exists and runs the picker on the UI thread. ScriptedFolderDialog puts itself in the
 * picker's place and restores the previous one when destroyed, so nested instances must end in
 * reverse order.
 */
#include "platform/ui/FolderDialog.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Text.h"
#include "platform/ui/BackendPieces.h"
#include "platform/ui/MessageLoop.h"

namespace ui {
namespace {

std::mutex gPickerLock;
FolderPicker gPicker;

// Returns a copy so that the dialog runs without the lock, which would otherwise block
// ExchangeFolderPicker while it is open.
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

std::wstring ExistingFolderFor(const std::wstring& path) {
    std::wstring normalised = path;
    std::replace(normalised.begin(), normalised.end(), L'\\', L'/');
    std::filesystem::path folder(platform::Narrow(normalised));
    if (!folder.is_absolute()) {
        return {};
    }
    folder = folder.lexically_normal();
    std::error_code error;
    // The error_code overload makes an unreadable path count as no folder instead of throwing. If
    // "/data/a/gone" does not exist, the climb tries "/data/a", then "/data"; it ends at the root,
    // which has no relative part.
    while (!std::filesystem::is_directory(folder, error)) {
        if (!folder.has_relative_path()) {
            return {};
        }
        folder = folder.parent_path();
    }
    std::string text = folder.string();
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return platform::Widen(text);
}

std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& title,
                                            const std::wstring& startFolder) {
    const FolderPicker picker = currentPicker();
    if (!picker) {
        return std::nullopt;
    }
    const std::wstring start = ExistingFolderFor(startFolder);
    std::optional<std::wstring> answer;
    // Dialogs are windows and windows live on the UI thread.
    MessageLoop::Instance().RunOnUiThread([&] { answer = picker(owner, title, start); });
    return answer;
}

ScriptedFolderDialog::ScriptedFolderDialog(std::vector<std::optional<std::wstring>> answers)
    : answers_(answers.begin(), answers.end()) {
    // The picker captures this, so the object must stay at its address while installed.
    previous_ = ExchangeFolderPicker(
        [this](HWND owner, const std::wstring& title, const std::wstring& startFolder) {
            calls_.push_back(Call{owner, title, startFolder});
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
