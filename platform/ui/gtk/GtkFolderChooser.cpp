#include "platform/ui/gtk/GtkFolderChooser.h"

#include <gtk/gtk.h>

#include "platform/Text.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/MessageLoop.h"

namespace ui::gtk {
namespace {

struct ChooserState {
    bool done = false;
    int response = GTK_RESPONSE_CANCEL;
};

void onResponse(GtkDialog*, gint response, gpointer data) {
    auto* state = static_cast<ChooserState*>(data);
    state->response = response;
    state->done = true;
}

}  // namespace

std::optional<std::wstring> ChooseFolder(GtkWidget* parent, HWND owner, const std::wstring& title,
                                         const std::wstring& startFolder) {
    // Button texts from GTK's own translations, so they follow the desktop's language.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        platform::Narrow(title).c_str(), parent != nullptr ? GTK_WINDOW(parent) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
        g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Where the folder in the path box is, not the recently used files.
    if (!startFolder.empty()) {
        if (gchar* local = g_filename_from_utf8(platform::Narrow(startFolder).c_str(), -1, nullptr,
                                                nullptr, nullptr)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), local);
            g_free(local);
        }
    }
    // Escape and the desktop's close would destroy the dialog under us: it only hides, and our
    // reference keeps it until it is read.
    g_object_ref(dialog);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    ChooserState state;
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &state);

    const bool disabledOwner = IsWindow(owner) && IsWindowEnabled(owner);
    if (disabledOwner) {
        CWindowWnd::Enable(owner, false);
    }
    gtk_widget_show(dialog);
    // Our own nested loop rather than gtk_dialog_run: posted messages and sends from worker
    // threads keep being delivered while the dialog is open.
    MessageLoop::Instance().RunUntil([&state] { return state.done; });

    std::optional<std::wstring> chosen;
    if (state.done && state.response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            if (gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
                chosen = platform::Widen(utf8);
                g_free(utf8);
            }
            g_free(name);
        }
    }
    g_signal_handlers_disconnect_by_data(dialog, &state);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    if (disabledOwner) {
        CWindowWnd::Enable(owner, true);
    }
    return chosen;
}

}  // namespace ui::gtk
