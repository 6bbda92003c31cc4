// GTK's folder chooser as the folder dialog: modal over `parent` (the owner's GTK window, may be
// nullptr) while the toolkit's loop keeps delivering messages; the toolkit owner is disabled
// meanwhile. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/UiDefs.h"

struct _GtkWidget;

namespace ui::gtk {

// Opens at `startFolder` when it is not empty.
std::optional<std::wstring> ChooseFolder(_GtkWidget* parent, HWND owner, const std::wstring& title,
                                         const std::wstring& startFolder);

}  // namespace ui::gtk
