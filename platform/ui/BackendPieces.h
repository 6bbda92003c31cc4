// The store of each piece of the window backend. Inside the toolkit only: InstallBackend
// (Backend.h) replaces them together, and ScriptedFolderDialog swaps the dialog for a test.
#pragma once

#include <memory>

#include "platform/ui/Clipboard.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/WindowBackend.h"

namespace ui {

// nullptr: the headless backend.
void SetWindowBackend(std::unique_ptr<IWindowBackend> backend);
// nullptr: the process's own clipboard.
void SetClipboard(std::unique_ptr<IClipboard> clipboard);
// Returns the picker it replaced; an empty picker: always cancelled.
FolderPicker ExchangeFolderPicker(FolderPicker picker);

}  // namespace ui
