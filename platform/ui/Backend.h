// What a windowing system brings to the toolkit, as one bundle installed by one call: where
// windows live and what the display is, the event loop the UI thread sleeps in, the clipboard
// and the folder dialog. The process starts headless (windows as plain objects on a 1920x1080
// display, the toolkit's own queue, a clipboard of the process's own, a folder dialog that is
// always cancelled); the GTK backend (platform/ui/gtk) makes a bundle when a display is present.
#pragma once

#include <memory>

#include "platform/ui/Clipboard.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowBackend.h"

namespace ui {

struct BackendBundle {
    std::unique_ptr<IWindowBackend> windows;      // nullptr: headless windows
    std::unique_ptr<INativeEventLoop> eventLoop;  // nullptr: the UI loop sleeps on its own queue
    std::unique_ptr<IClipboard> clipboard;        // nullptr: the process's own clipboard
    FolderPicker folderDialog;                    // empty: every request is cancelled
};

// Replaces every piece at once, so that no piece outlives the backend it belongs to; a piece the
// bundle leaves empty goes back to its headless default (an empty bundle: headless again). Call
// it on the UI thread while no window exists. An installed event loop is kept for the rest of
// the process, since other threads may be waking it at any moment.
void InstallBackend(BackendBundle bundle);

}  // namespace ui
