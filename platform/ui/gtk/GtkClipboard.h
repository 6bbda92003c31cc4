// The desktop's clipboard for edit boxes while the GTK backend is in use: text copied in the
// installer can be pasted in other programs and the other way round. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Clipboard.h"

namespace ui::gtk {

class GtkClipboard : public IClipboard {
public:
    // Waits for the owner's answer in a nested loop of the UI thread, as GTK's own widgets do.
    std::optional<std::wstring> GetText() override;
    // The installer offers the text to other programs until something else is copied.
    void SetText(const std::wstring& text) override;
};

}  // namespace ui::gtk
