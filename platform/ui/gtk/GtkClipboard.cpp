/*
 * Moves text between the toolkit's wide strings and the desktop's CLIPBOARD selection, which GTK
 * handles as UTF-8.
 */
#include "platform/ui/gtk/GtkClipboard.h"

#include <gtk/gtk.h>

#include "platform/Text.h"

namespace ui::gtk {
namespace {

::GtkClipboard* desktopClipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

std::optional<std::wstring> GtkClipboard::GetText() {
    gchar* text = gtk_clipboard_wait_for_text(desktopClipboard());
    // No text on offer gives nullopt, which a caller can tell from an empty string.
    if (text == nullptr) {
        return std::nullopt;
    }
    std::wstring wide = platform::Widen(text);
    g_free(text);
    return wide;
}

void GtkClipboard::SetText(const std::wstring& text) {
    const std::string utf8 = platform::Narrow(text);
    // The length is in UTF-8 bytes, not characters. GTK takes its own copy, so the local string
    // may go at return.
    gtk_clipboard_set_text(desktopClipboard(), utf8.c_str(), static_cast<gint>(utf8.size()));
}

}  // namespace ui::gtk
