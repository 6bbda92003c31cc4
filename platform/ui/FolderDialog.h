// Asking the user for a folder ("browser_btn"). The window backend in use provides the dialog:
// the GTK backend shows its folder chooser as a modal window of `owner`; without a display
// nothing can be asked and the answer is "cancelled". Tests script the answers in advance with
// ScriptedFolderDialog.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

// The chosen folder, or nullopt when the user cancelled. The dialog carries `title` and opens
// at `startFolder` (absolute, '/' or '\' between its parts), or at its nearest parent that
// exists; with none of them it opens where the dialog itself chooses. Runs on the UI thread (a
// call from another thread waits for it); the owner is disabled while the dialog is open.
std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& title,
                                            const std::wstring& startFolder = L"");

// The existing folder a dialog opens at for `path`: the path itself or its nearest parent that
// is a folder; empty for an empty or relative path.
std::wstring ExistingFolderFor(const std::wstring& path);

// The dialog of a window backend, installed with its bundle (Backend.h). `startFolder` is an
// existing folder or empty.
using FolderPicker = std::function<std::optional<std::wstring>(
    HWND owner, const std::wstring& title, const std::wstring& startFolder)>;

// A fake dialog for tests: answers the calls made while it lives in order, then cancels, and
// records what each call asked.
class ScriptedFolderDialog {
public:
    struct Call {
        HWND owner = nullptr;
        std::wstring title;
        std::wstring startFolder;
    };

    explicit ScriptedFolderDialog(std::vector<std::optional<std::wstring>> answers);
    ~ScriptedFolderDialog();
    ScriptedFolderDialog(const ScriptedFolderDialog&) = delete;
    ScriptedFolderDialog& operator=(const ScriptedFolderDialog&) = delete;

    const std::vector<Call>& calls() const { return calls_; }

private:
    std::deque<std::optional<std::wstring>> answers_;
    std::vector<Call> calls_;
    FolderPicker previous_;
};

}  // namespace ui
