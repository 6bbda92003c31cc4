// A test's own connection to an X server, to look at real windows from outside and to drive
// them the way a user does: find a window by title, read its place and size, see which window
// has the keyboard, click and type through the XTEST extension, ask a window to close as a
// window manager does, wait for the server to report changes, and save what the window shows
// as a PNG. Header only: the tests that use it link X11, Xtst, Xdamage and
// cairo.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bltest {

class XClient {
public:
    struct Geometry {
        int x = 0;  // on the screen
        int y = 0;
        int width = 0;
        int height = 0;
        int depth = 0;
        bool viewable = false;
    };

    explicit XClient(const std::string& display) {
        XSetErrorHandler(&XClient::ReportError);
        display_ = XOpenDisplay(display.c_str());
        if (display_ != nullptr) {
            // Creation, mapping and configuration of every top-level window wake Wait().
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        }
    }
    ~XClient() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Waits until the server knows an owner of the selection `name` (e.g. "CLIPBOARD"): a
    // program that says it owns one may not have flushed its claim to the server yet. The
    // server reports every change of owner, so the wait wakes when the claim arrives. False
    // after 20 s.
    bool WaitForSelectionOwner(const char* name) {
        const Atom selection = XInternAtom(display_, name, False);
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (XFixesQueryExtension(display_, &eventBase, &errorBase) != 0 &&
            XFixesQueryVersion(display_, &major, &minor) != 0) {
            XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), selection,
                                       XFixesSetSelectionOwnerNotifyMask);
        }
        return Wait([&] { return XGetSelectionOwner(display_, selection) != None; });
    }

    // A viewable top-level window with this title (UTF-8), or 0; the topmost of several.
    Window FindWindow(const std::string& title) {
        const std::vector<Window> found = FindWindows(title);
        return found.empty() ? 0 : found.front();
    }

    // Every viewable top-level window with this title, from the topmost down.
    std::vector<Window> FindWindows(const std::string& title) {
        std::vector<Window> found;
        for (const Window window : topLevels()) {
            const auto geometry = GeometryOf(window);
            if (geometry && geometry->viewable && TitleOf(window) == title) {
                found.push_back(window);
            }
        }
        return found;
    }

    // The top-level window that has the keyboard (the input focus or the window it lies in);
    // 0 when the focus is nowhere or follows the pointer.
    Window FocusedTopLevel() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        const Window root = DefaultRootWindow(display_);
        while (focus != 0 && focus != PointerRoot && focus != root) {
            Window rootReturn = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, focus, &rootReturn, &parent, &children, &count) == 0) {
                return 0;
            }
            if (children != nullptr) {
                XFree(children);
            }
            if (parent == root) {
                return focus;
            }
            focus = parent;
        }
        return 0;
    }

    // Asks the window to close the way a window manager does for its close button or Alt+F4
    // (WM_DELETE_WINDOW of the window's WM_PROTOCOLS).
    void RequestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    std::string TitleOf(Window window) {
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
            return title;
        }
        char* name = nullptr;
        if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }

    std::optional<Geometry> GeometryOf(Window window) {
        XWindowAttributes attributes;
        if (window == 0 || XGetWindowAttributes(display_, window, &attributes) == 0) {
            return std::nullopt;
        }
        Geometry geometry;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &geometry.x,
                              &geometry.y, &child);
        geometry.width = attributes.width;
        geometry.height = attributes.height;
        geometry.depth = attributes.depth;
        geometry.viewable = attributes.map_state == IsViewable;
        return geometry;
    }

    // Waits for `condition`, woken by the server's structure events; false after `timeout`.
    bool Wait(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            XFlush(display_);
            if (XPending(display_) == 0) {
                pollfd connection{ConnectionNumber(display_), POLLIN, 0};
                poll(&connection, 1, static_cast<int>(left.count()));
            }
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
        }
        return true;
    }

    // Also wakes Wait() on the window's own changes: its place and size, and every drawing
    // into it (damage reports).
    void Watch(Window window) {
        XSelectInput(display_, window, StructureNotifyMask);
        int eventBase = 0;
        int errorBase = 0;
        if (XDamageQueryExtension(display_, &eventBase, &errorBase) != 0) {
            XDamageCreate(display_, window, XDamageReportRawRectangles);
        }
        XFlush(display_);
    }

    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }
    void Press(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // One notch of the wheel (buttons 4 and 5 of the X pointer) at the pointer's place.
    void Wheel(bool down) {
        const unsigned button = down ? 5 : 4;
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Press(true);
        Press(false);
    }
    // Presses and releases a key by its keysym (XK_a, XK_Return, ...), with Shift when asked.
    void Key(KeySym symbol, bool shift = false, bool control = false) {
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
        const KeyCode controlCode = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        if (shift) {
            XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
        }
        if (control) {
            XTestFakeKeyEvent(display_, controlCode, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (control) {
            XTestFakeKeyEvent(display_, controlCode, False, CurrentTime);
        }
        if (shift) {
            XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
        }
        XSync(display_, False);
    }

    // What the window shows, as a PNG (with its alpha channel when the window has one).
    bool SavePng(Window window, const std::string& path) {
        const auto geometry = GeometryOf(window);
        if (!geometry || geometry->width <= 0 || geometry->height <= 0) {
            return false;
        }
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(geometry->width),
                                  static_cast<unsigned>(geometry->height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        const bool alpha = geometry->depth == 32;
        cairo_surface_t* surface = cairo_image_surface_create(
            alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, geometry->width, geometry->height);
        cairo_surface_flush(surface);
        unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < geometry->height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
            for (int x = 0; x < geometry->width; ++x) {
                // Both are premultiplied 0xAARRGGBB on a 24/32-bit TrueColor server.
                row[x] =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y)) | (alpha ? 0u : 0xFF000000u);
            }
        }
        cairo_surface_mark_dirty(surface);
        XDestroyImage(image);
        const bool written =
            cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return written;
    }

    // The pixel at a point of the window as 0xAARRGGBB (alpha 0xFF on windows without one).
    std::uint32_t PixelAt(Window window, int x, int y) {
        const auto geometry = GeometryOf(window);
        XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr || !geometry) {
            return 0;
        }
        auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
        XDestroyImage(image);
        return geometry->depth == 32 ? pixel : pixel | 0xFF000000u;
    }

    ::Display* display() const { return display_; }

private:
    // A window seen from outside may close at any moment (a box the program has just closed):
    // a request about one that is gone fails as a value instead of ending the test program, as
    // Xlib's default handler would. Other errors are printed and fail the same way.
    static int ReportError(Display* display, XErrorEvent* error) {
        if (error->error_code != BadWindow && error->error_code != BadDrawable &&
            error->error_code != BadMatch) {
            char text[256] = {};
            XGetErrorText(display, error->error_code, text, sizeof text);
            std::fprintf(stderr, "X error (request %d): %s\n", error->request_code, text);
        }
        return 0;
    }

    // The children of the root window, topmost first.
    std::vector<Window> topLevels() {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> windows;
        if (XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children,
                       &count) == 0) {
            return windows;
        }
        for (unsigned i = count; i-- > 0;) {
            windows.push_back(children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
        return windows;
    }

    ::Display* display_ = nullptr;
};

}  // namespace bltest
