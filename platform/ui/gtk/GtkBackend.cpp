/*
 * Gives each toolkit window an undecorated GTK window and carries state and input between the two.
 * Toolkit changes arrive in WindowChanged, which compares them with what GTK was last given and
 * sends only the differences. GTK events arrive in the signal handlers, which turn them into
 * Windows-style messages for the toolkit window. The NativeWindow record is shared by both
 * directions and keeps a change from echoing back. BackendForDisplay starts GTK and bundles this
 * backend with its event loop, clipboard and folder dialog.
 */
#include "platform/ui/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Text.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/KeyboardState.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WindowRenderer.h"
#include "platform/ui/gtk/GlibEventLoop.h"
#include "platform/ui/gtk/GtkClipboard.h"
#include "platform/ui/gtk/GtkFolderChooser.h"
#include "platform/ui/gtk/KeyTranslation.h"

namespace ui::gtk {

// The GTK side of one toolkit window. Its address is the user data of the signal handlers, so it
// must stay put while they are connected; the map therefore holds it by unique_ptr.
struct GtkBackend::NativeWindow {
    HWND hwnd = nullptr;
    GtkWidget* widget = nullptr;
    // An owned reference, released when the window is destroyed. Its "commit" signal delivers
    // typed text.
    GtkIMContext* input = nullptr;
    // What the GTK window was last given, so that unchanged state is not sent again.
    RECT applied;
    // False until the first WindowChanged, so that the first size and position are sent even if
    // they equal the empty rectangle in applied.
    bool placed = false;
    bool shown = false;
    // The last state requested or reported. WindowChanged and onWindowState both compare against
    // it or update it, so that neither repeats the other's change.
    bool iconified = false;
    // Set when the user starts moving the window: its position then comes from the system.
    bool userMoving = false;
    // The window is to become the active one as soon as it is mapped.
    bool focusWhenMapped = false;
};

namespace {

using NativeWindow = GtkBackend::NativeWindow;

constexpr int kWheelDelta = 120;

WindowImplBase* skinnedWindow(HWND hwnd) {
    return dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
}

// A press there moves the window (the skin's caption area outside controls taking clicks).
bool isCaptionPoint(HWND hwnd, POINT pt) {
    WindowImplBase* window = skinnedWindow(hwnd);
    return window != nullptr && window->GetPaintManager().IsCaptionPoint(pt);
}

// Rounds down rather than towards zero: -0.5 becomes -1, which is outside the window, and not 0,
// which is inside.
LPARAM pointParam(double x, double y) {
    return MakePointParam(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// The MK_ flags of GDK's modifier state.
WPARAM mouseKeys(guint state) {
    WPARAM keys = 0;
    if ((state & GDK_BUTTON1_MASK) != 0) {
        keys |= MK_LBUTTON;
    }
    if ((state & GDK_SHIFT_MASK) != 0) {
        keys |= MK_SHIFT;
    }
    if ((state & GDK_CONTROL_MASK) != 0) {
        keys |= MK_CONTROL;
    }
    return keys;
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    // The renderer starts from full transparency where the skin asks for it.
    PaintWindow(native->hwnd, cr);
    // Stops GTK's own drawing, which would otherwise run after the skin's.
    return TRUE;
}

gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    const HWND hwnd = native->hwnd;
    const POINT pt{static_cast<int>(std::floor(event->x)), static_cast<int>(std::floor(event->y))};
    // A caption press goes to the window manager and never reaches the toolkit as a button
    // message. A disabled window fails this test, so it cannot be dragged this way.
    if (event->type == GDK_BUTTON_PRESS && IsWindowEnabled(hwnd) && isCaptionPoint(hwnd, pt)) {
        // Lets onConfigure accept the positions that follow.
        native->userMoving = true;
        gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }
    // GDK reports the second press of a double click twice, first as an ordinary press and then as
    // GDK_2BUTTON_PRESS, so a control sees down, up, down, double click, up. A triple press is
    // swallowed. GDK's state describes the moment before the event, so the button now going down
    // has to be added to the flags by hand.
    UINT message = 0;
    if (event->type == GDK_BUTTON_PRESS) {
        message = WM_LBUTTONDOWN;
    } else if (event->type == GDK_2BUTTON_PRESS) {
        message = WM_LBUTTONDBLCLK;
    } else {
        return TRUE;
    }
    // The window may be gone afterwards: `native` is not used after the delivery.
    CWindowWnd::DeliverMessage(hwnd, message, mouseKeys(event->state) | MK_LBUTTON,
                               pointParam(event->x, event->y));
    return TRUE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    // The state still shows the button as held, because it dates from before the release; the flag
    // is therefore removed.
    CWindowWnd::DeliverMessage(native->hwnd, WM_LBUTTONUP, mouseKeys(event->state) & ~MK_LBUTTON,
                               pointParam(event->x, event->y));
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    CWindowWnd::DeliverMessage(native->hwnd, WM_MOUSEMOVE, mouseKeys(event->state),
                               pointParam(event->x, event->y));
    return TRUE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    // The pointer only went into a child of this window and has not left it.
    if (event->detail == GDK_NOTIFY_INFERIOR) {
        return FALSE;
    }
    // A move to a point outside the client area: the hovered control gets its leave event.
    CWindowWnd::DeliverMessage(native->hwnd, WM_MOUSEMOVE, mouseKeys(event->state),
                               MakePointParam(-1, -1));
    return FALSE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    int delta = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            delta = kWheelDelta;
            break;
        case GDK_SCROLL_DOWN:
            delta = -kWheelDelta;
            break;
        case GDK_SCROLL_SMOOTH:
            // GDK counts downward scrolling as positive and the toolkit upward, hence the minus
            // sign: a delta_y of 0.5 becomes -60.
            delta = static_cast<int>(std::lround(-event->delta_y * kWheelDelta));
            break;
        default:
            return FALSE;
    }
    // Tiny smooth movements round to zero, and the event ends here without a message.
    if (delta == 0) {
        return TRUE;
    }
    // As the system's wheel message: the delta in the high word, the point on the screen.
    const WPARAM wParam =
        (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | mouseKeys(event->state);
    // The 16-bit cast above keeps a negative delta within its word: -120 is stored as 0xFF88
    // instead of spreading its sign over the higher bits.
    CWindowWnd::DeliverMessage(native->hwnd, WM_MOUSEWHEEL, wParam,
                               pointParam(event->x_root, event->y_root));
    return TRUE;
}

void onCommit(GtkIMContext*, gchar* text, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    const HWND hwnd = native->hwnd;
    // Committed text may hold several characters, and the handler of any one can destroy the
    // window. The handle is therefore copied beforehand and checked before each delivery.
    for (const wchar_t ch : platform::Widen(text)) {
        if (!IsWindow(hwnd)) {
            return;
        }
        CWindowWnd::DeliverMessage(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
    }
}

// Sends one key press as up to two messages, WM_KEYDOWN first and then the character. The
// character comes either straight from the translation or, for ordinary text, through the input
// method and onCommit.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    const HWND hwnd = native->hwnd;
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0;
    const KeyTranslation key = TranslateKey(event->keyval, control, alt);
    // Set before the delivery, so that a handler asking for the held modifiers gets those of this
    // key press.
    SetHeldModifierKeys(mouseKeys(event->state));
    if (key.virtualKey != 0) {
        CWindowWnd::DeliverMessage(hwnd, WM_KEYDOWN, key.virtualKey, 0);
        // The key handler may have closed the window, and `native` with it. Only the copied handle
        // can be tested, and the code below needs native->input.
        if (!IsWindow(hwnd)) {
            return TRUE;
        }
    }
    // With Control or Alt held and no control character, nothing more is sent, so a shortcut does
    // not also type its letter.
    if (key.control != 0) {
        CWindowWnd::DeliverMessage(hwnd, WM_CHAR, static_cast<WPARAM>(key.control), 0);
    } else if (!control && !alt) {
        // Printable text, dead keys and compose sequences come back through "commit".
        gtk_im_context_filter_keypress(native->input, event);
    }
    // Keeps GTK's own key handling from acting on the key as well.
    return TRUE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    // The input method needs releases too. It gets this one before WM_KEYUP is delivered, since
    // that handler may destroy the window.
    gtk_im_context_filter_keypress(native->input, event);
    const KeyTranslation key = TranslateKey(event->keyval, false, false);
    SetHeldModifierKeys(mouseKeys(event->state));
    if (key.virtualKey != 0) {
        CWindowWnd::DeliverMessage(native->hwnd, WM_KEYUP, key.virtualKey, 0);
    }
    return TRUE;
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    // The input method is told about focus so that it knows when its client is being typed into;
    // FALSE lets GTK's own focus handling continue.
    gtk_im_context_focus_in(static_cast<NativeWindow*>(data)->input);
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    gtk_im_context_focus_out(static_cast<NativeWindow*>(data)->input);
    return FALSE;
}

gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    // Configure events also follow the program's own moves and resizes. Those are ignored, since
    // the toolkit window already has its new rectangle.
    if (!native->userMoving) {
        return FALSE;
    }
    // The user moved the window: the toolkit window takes the new place (boxes centre on it).
    CWindowWnd* window = CWindowWnd::FromHandle(native->hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    const RECT rc = window->GetWindowRect();
    if (x != rc.left || y != rc.top) {
        // The applied rectangle is shifted before MoveWindow, so that a resulting WindowChanged
        // sees no difference, sends no move back to GTK and leaves userMoving set. For example,
        // 100,100 to 500,400 moved to 130,90 becomes 130,90 to 530,390. The right and bottom edges
        // go first because they need the old left and top.
        native->applied.right += x - native->applied.left;
        native->applied.bottom += y - native->applied.top;
        native->applied.left = x;
        native->applied.top = y;
        window->MoveWindow(x, y, rc.width(), rc.height());
    }
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    // Other state changes, such as maximising or focus, are of no interest here.
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) {
        return FALSE;
    }
    const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    CWindowWnd* window = CWindowWnd::FromHandle(native->hwnd);
    // Recorded before the command is delivered, so that WindowChanged finds the state already
    // matching and does not iconify or restore again. When the program itself caused the change,
    // the toolkit window already agrees and no command is sent.
    native->iconified = iconified;
    // Minimised or restored from the desktop (task bar, window list).
    if (window != nullptr && window->IsMinimized() != iconified) {
        CWindowWnd::DeliverMessage(native->hwnd, WM_SYSCOMMAND,
                                   iconified ? SC_MINIMIZE : SC_RESTORE, 0);
    }
    return FALSE;
}

// Makes the window the active one: the window manager is asked, or without one the X server
// gives it the input focus.
void activate(GtkWidget* widget) {
    gtk_window_present_with_time(GTK_WINDOW(widget), GDK_CURRENT_TIME);
}

// The primary monitor of the display, or its first one; nullptr without either.
GdkMonitor* primaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return nullptr;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not have a monitor marked as primary.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor;
}

gboolean onMap(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (native->focusWhenMapped) {
        // Cleared first, so that the request counts once and a later map does not take the focus
        // again.
        native->focusWhenMapped = false;
        activate(widget);
    }
    return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // Closing from the desktop goes the way of the system menu's Close: the window decides.
    PostMessage(static_cast<NativeWindow*>(data)->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Keeps GTK from destroying the widget itself. The command is posted, so the toolkit closes
    // the window later from its own queue and not inside this signal.
    return TRUE;
}

}  // namespace

GtkBackend::GtkBackend() = default;

// Releases the windows still open. Handlers are disconnected before the widgets are destroyed,
// because destruction can emit signals that would reach a record about to be freed.
GtkBackend::~GtkBackend() {
    for (auto& [hwnd, native] : windows_) {
        g_signal_handlers_disconnect_by_data(native->widget, native.get());
        g_signal_handlers_disconnect_by_data(native->input, native.get());
        gtk_widget_destroy(native->widget);
        g_object_unref(native->input);
    }
}

// Builds the GTK window in a fixed order: visual and events, signal handlers, realisation, input
// method. Only then is the record stored and WindowChanged called to apply the toolkit's state.
void GtkBackend::WindowCreated(CWindowWnd& window) {
    auto native = std::make_unique<NativeWindow>();
    native->hwnd = window.GetHWND();
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    native->widget = widget;
    // The skin draws its own caption and frame.
    gtk_window_set_decorated(GTK_WINDOW(widget), FALSE);
    gtk_widget_set_app_paintable(widget, TRUE);
    // An alpha channel lets the shadow and round corners show what lies behind. The visual has to
    // be chosen before the widget is realised; without an RGBA one the default stays.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
        gtk_widget_set_visual(widget, rgba);
    }
    gtk_window_set_title(GTK_WINDOW(widget), platform::Narrow(window.GetTitle()).c_str());
    // Being transient keeps a box above its owner. An owner without a GTK window here gives null,
    // and the window stays independent.
    if (GtkWidget* owner = NativeWindowOf(window.GetOwner())) {
        gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(owner));
        gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_widget_add_events(
        widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                    GDK_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                    GDK_KEY_RELEASE_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    // Stays valid after the unique_ptr moves into the map, because only the ownership moves.
    NativeWindow* data = native.get();
    g_signal_connect(widget, "draw", G_CALLBACK(onDraw), data);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(onButtonPress), data);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(onButtonRelease), data);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(onMotion), data);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(onLeave), data);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(onScroll), data);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(onKeyPress), data);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(onKeyRelease), data);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(onFocusIn), data);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(onFocusOut), data);
    g_signal_connect(widget, "configure-event", G_CALLBACK(onConfigure), data);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), data);
    g_signal_connect(widget, "delete-event", G_CALLBACK(onDelete), data);
    g_signal_connect(widget, "map-event", G_CALLBACK(onMap), data);

    // Creates the underlying GDK window without showing it; the input method needs it as its
    // client window.
    gtk_widget_realize(widget);
    native->input = gtk_im_context_simple_new();
    gtk_im_context_set_client_window(native->input, gtk_widget_get_window(widget));
    g_signal_connect(native->input, "commit", G_CALLBACK(onCommit), data);

    windows_[native->hwnd] = std::move(native);
    // Must follow the insertion, since WindowChanged looks the record up by handle and does
    // nothing when it is not found.
    WindowChanged(window);
}

void GtkBackend::WindowDestroyed(CWindowWnd& window) {
    const auto found = windows_.find(window.GetHWND());
    if (found == windows_.end()) {
        return;
    }
    // The record leaves the map before anything is torn down, so a call that comes back during the
    // destruction finds no entry, while the local pointer keeps the data alive to the end.
    std::unique_ptr<NativeWindow> native = std::move(found->second);
    windows_.erase(found);
    // No handler may run for a window that is gone, also not during the destruction itself.
    g_signal_handlers_disconnect_by_data(native->widget, native.get());
    g_signal_handlers_disconnect_by_data(native->input, native.get());
    // Detached while the GDK window still exists, so that the input method keeps no pointer to a
    // destroyed one.
    gtk_im_context_set_client_window(native->input, nullptr);
    g_object_unref(native->input);
    gtk_widget_destroy(native->widget);
}

// Compares the toolkit window with the record and sends GTK the differences in size, position,
// visibility and minimised state, so it may be called after any change. The record is updated
// along the way, which makes a repeated call cost only a redraw.
void GtkBackend::WindowChanged(CWindowWnd& window) {
    const auto found = windows_.find(window.GetHWND());
    if (found == windows_.end()) {
        return;
    }
    NativeWindow& native = *found->second;
    GtkWindow* gtkWindow = GTK_WINDOW(native.widget);
    const RECT rc = window.GetWindowRect();
    // GTK sizes must be at least 1, so an empty toolkit window gets 1 x 1. The comparison below
    // uses the unadjusted size, which is also what applied keeps.
    const int width = std::max(rc.width(), 1);
    const int height = std::max(rc.height(), 1);
    if (!native.placed || rc.width() != native.applied.width() ||
        rc.height() != native.applied.height()) {
        // The size request is the window's minimum, so it moves first when shrinking.
        gtk_widget_set_size_request(native.widget, width, height);
        gtk_window_resize(gtkWindow, width, height);
    }
    if (!native.placed || rc.left != native.applied.left || rc.top != native.applied.top) {
        // A move by the program ends the user's drag: configure events are ignored again until the
        // next caption press.
        native.userMoving = false;
        gtk_window_move(gtkWindow, rc.left, rc.top);
    }
    native.applied = rc;
    native.placed = true;

    if (window.IsVisible() && !native.shown) {
        native.shown = true;
        gtk_widget_show(native.widget);
    } else if (!window.IsVisible() && native.shown) {
        native.shown = false;
        gtk_widget_hide(native.widget);
    }
    if (window.IsMinimized() != native.iconified) {
        // Stored before the GTK call, so that the state event it causes finds nothing left to do.
        native.iconified = window.IsMinimized();
        if (native.iconified) {
            gtk_window_iconify(gtkWindow);
        } else {
            gtk_window_deiconify(gtkWindow);
            gtk_window_present(gtkWindow);
        }
    }
    gtk_widget_queue_draw(native.widget);
}

void GtkBackend::FocusWindow(CWindowWnd& window) {
    const auto found = windows_.find(window.GetHWND());
    // A hidden window is not remembered for later focus; it must be shown first.
    if (found == windows_.end() || !found->second->shown) {
        return;
    }
    NativeWindow& native = *found->second;
    // The input focus can go only to a window the server shows: a window just shown gets it
    // when its map arrives.
    if (gtk_widget_get_mapped(native.widget)) {
        native.focusWhenMapped = false;
        activate(native.widget);
    } else {
        native.focusWhenMapped = true;
    }
}

void GtkBackend::Invalidate(CWindowWnd& window) {
    if (GtkWidget* widget = NativeWindowOf(window.GetHWND())) {
        gtk_widget_queue_draw(widget);
    }
}

DisplayInfo GtkBackend::Display() const {
    // GDK belongs to the UI thread: other threads get what it saw last.
    if (!MessageLoop::Instance().IsUiThread()) {
        // The lock pairs with the one taken when the UI thread stores a new value.
        std::lock_guard<std::mutex> guard(displayLock_);
        return lastDisplay_;
    }
    DisplayInfo info;
    GdkMonitor* monitor = primaryMonitor();
    if (monitor == nullptr) {
        // Without a monitor the caller gets the defaults of DisplayInfo, and the remembered value
        // stays as it was.
        return info;
    }
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    info.width = area.width;
    info.height = area.height;
    // GDK's factor is a whole number, so 2 becomes 200.
    info.scalePercent = gdk_monitor_get_scale_factor(monitor) * 100;
    // Taken only after the GDK calls, so that other threads wait for no more than a copy.
    std::lock_guard<std::mutex> guard(displayLock_);
    lastDisplay_ = info;
    return info;
}

RECT GtkBackend::WorkArea() const {
    if (!MessageLoop::Instance().IsUiThread()) {
        std::lock_guard<std::mutex> guard(displayLock_);
        return lastWorkArea_;
    }
    RECT area{0, 0, 1920, 1080};
    if (GdkMonitor* monitor = primaryMonitor()) {
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        // GDK gives a size and RECT wants edges: a work area at 0,30 of 1920 x 1050 becomes 0,30
        // to 1920,1080.
        area = RECT{work.x, work.y, work.x + work.width, work.y + work.height};
    }
    std::lock_guard<std::mutex> guard(displayLock_);
    lastWorkArea_ = area;
    return area;
}

bool GtkBackend::Composited() const {
    if (!MessageLoop::Instance().IsUiThread()) {
        std::lock_guard<std::mutex> guard(displayLock_);
        return lastComposited_;
    }
    GdkScreen* screen = gdk_screen_get_default();
    // Reports false when there is no screen at all.
    const bool composited = screen != nullptr && gdk_screen_is_composited(screen) != FALSE;
    std::lock_guard<std::mutex> guard(displayLock_);
    lastComposited_ = composited;
    return composited;
}

// Null means that this backend holds no window for the handle.
GtkWidget* GtkBackend::NativeWindowOf(HWND hwnd) const {
    const auto found = windows_.find(hwnd);
    return found == windows_.end() ? nullptr : found->second->widget;
}

// Returns nothing when no display is named or GTK cannot open it, so the caller can carry on
// without this backend. The environment is checked first, which leaves GTK untouched on a machine
// without a desktop.
std::optional<BackendBundle> BackendForDisplay() {
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return value != nullptr && *value != '\0';
    };
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        return std::nullopt;
    }
    // Number formats and the rest of the locale stay what the program set.
    gtk_disable_setlocale();
    // Unlike gtk_init, this reports a failure instead of ending the program. The locale call above
    // has to come before it to have any effect.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return std::nullopt;
    }
    // GTK runs on the thread that initialised it.
    MessageLoop::Instance().BindToCurrentThread();
    auto windows = std::make_unique<GtkBackend>();
    // Seen once on the UI thread for the other threads.
    windows->Display();
    // Each of these calls stores its result as a side effect; the returned values are not needed
    // here.
    windows->WorkArea();
    windows->Composited();
    // The dialog finds its owners among these windows; InstallBackend replaces both together.
    GtkBackend* const owners = windows.get();
    BackendBundle bundle;
    bundle.windows = std::move(windows);
    bundle.eventLoop = std::make_unique<GlibEventLoop>();
    bundle.clipboard = std::make_unique<GtkClipboard>();
    // The function holds a plain pointer to the backend, so it must not be called once that
    // backend is destroyed.
    bundle.folderDialog = [owners](HWND owner, const std::wstring& title,
                                   const std::wstring& startFolder) {
        return ChooseFolder(owners->NativeWindowOf(owner), owner, title, startFolder);
    };
    return bundle;
}

}  // namespace ui::gtk
