// Basic types of the window toolkit: window handles, message numbers and parameters, geometry,
// and the notification and event records that controls and windows exchange.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

class CControlUI;
class CWindowWnd;

// A window handle: an opaque number that stays invalid once its window is gone, so a message
// posted to a closed window is dropped instead of reaching freed memory.
using HWND = struct WindowHandleTag*;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct POINT {
    int x = 0;
    int y = 0;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
};

// A skin is outside input: its sizes, paddings and insets may be anything an int holds. Every
// coordinate and size the layout stores stays within +-kCoordinateLimit, so sums and differences
// of a few of them fit an int; sums over many children are taken in a wider type and clamped.
inline constexpr int kCoordinateLimit = 1 << 24;

constexpr int ClampCoordinate(long long value) {
    return value < -kCoordinateLimit  ? -kCoordinateLimit
           : value > kCoordinateLimit ? kCoordinateLimit
                                      : static_cast<int>(value);
}

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Taken in a wider type and clamped, so that a rectangle of any corners has a width.
    int width() const { return ClampCoordinate(static_cast<long long>(right) - left); }
    int height() const { return ClampCoordinate(static_cast<long long>(bottom) - top); }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    bool operator==(const RECT&) const = default;
};

constexpr RECT ClampRect(const RECT& rc) {
    return RECT{ClampCoordinate(rc.left), ClampCoordinate(rc.top), ClampCoordinate(rc.right),
                ClampCoordinate(rc.bottom)};
}

constexpr SIZE ClampSize(const SIZE& size) {
    return SIZE{ClampCoordinate(size.cx), ClampCoordinate(size.cy)};
}

// `rc` reflected about the vertical middle of `within`: where a right-to-left layout puts what a
// left-to-right one places at `rc`. Applying it twice gives `rc` back.
constexpr RECT MirrorRect(const RECT& rc, const RECT& within) {
    const long long axis = static_cast<long long>(within.left) + within.right;
    return RECT{ClampCoordinate(axis - rc.right), rc.top, ClampCoordinate(axis - rc.left),
                rc.bottom};
}

// `padding` (left, top, right, bottom) with its left and right sides exchanged.
constexpr RECT MirrorSides(const RECT& padding) {
    return RECT{padding.right, padding.top, padding.left, padding.bottom};
}

// Window messages. Numbers from WM_USER (0x400) up belong to the program.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_MOUSEWHEEL = 0x020A,
    WM_USER = 0x0400,
};

// WM_SYSCOMMAND commands.
enum : WPARAM {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// Virtual key codes the controls react to.
enum : WPARAM {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
};

// Keys held during an input message: the wParam of mouse messages, TEventUI::wKeyState.
enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
};

// Window styles; the headless backend only keeps them.
enum : std::uint32_t {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CLIPSIBLINGS = 0x04000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_BORDER = 0x00800000u,
    WS_DLGFRAME = 0x00400000u,
    WS_SYSMENU = 0x00080000u,
    WS_MINIMIZEBOX = 0x00020000u,
    WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU,
};

// Packs a client point into an LPARAM the way mouse messages carry it.
inline LPARAM MakePointParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
}
inline POINT PointFromParam(LPARAM value) {
    return POINT{static_cast<std::int16_t>(value & 0xFFFF),
                 static_cast<std::int16_t>((value >> 16) & 0xFFFF)};
}

// Notification type names.
inline constexpr const wchar_t* DUI_MSGTYPE_CLICK = L"click";
inline constexpr const wchar_t* DUI_MSGTYPE_ITEMSELECT = L"itemselect";
inline constexpr const wchar_t* DUI_MSGTYPE_SELECTCHANGED = L"selectchanged";
inline constexpr const wchar_t* DUI_MSGTYPE_LINK = L"link";
inline constexpr const wchar_t* DUI_MSGTYPE_TEXTCHANGED = L"textchanged";
inline constexpr const wchar_t* DUI_MSGTYPE_RETURN = L"return";
inline constexpr const wchar_t* DUI_MSGTYPE_TABSELECT = L"tabselect";
inline constexpr const wchar_t* DUI_MSGTYPE_SETFOCUS = L"setfocus";
inline constexpr const wchar_t* DUI_MSGTYPE_KILLFOCUS = L"killfocus";
inline constexpr const wchar_t* DUI_MSGTYPE_TIMER = L"timer";
inline constexpr const wchar_t* DUI_MSGTYPE_WINDOWINIT = L"windowinit";
inline constexpr const wchar_t* DUI_MSGTYPE_DROPDOWN = L"dropdown";

// What a control tells its window's notifiers.
struct TNotifyUI {
    std::wstring sType;
    std::wstring sVirtualWnd;
    CControlUI* pSender = nullptr;
    std::uint64_t dwTimestamp = 0;
    POINT ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Input and timer events routed to a control.
enum EventType {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_KEYDOWN,
    UIEVENT_CHAR,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
    UIEVENT_TIMER,
    UIEVENT_SCROLLWHEEL,  // wParam: the wheel delta in the high word (120 per notch)
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    std::uint64_t dwTimestamp = 0;
    POINT ptMouse;
    wchar_t chKey = 0;
    WPARAM wKeyState = 0;  // MK_SHIFT, MK_CONTROL (and MK_LBUTTON for mouse events)
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Control states (hover, pushed, focus, selection) as bit flags.
enum : unsigned {
    UISTATE_FOCUSED = 0x01,
    UISTATE_SELECTED = 0x02,
    UISTATE_DISABLED = 0x04,
    UISTATE_HOT = 0x08,
    UISTATE_PUSHED = 0x10,
    UISTATE_CAPTURED = 0x40,
};

// Text alignment flags of labels. In a right-to-left window "left" is the start of the line, the
// right edge, and "right" its end; DT_NOMIRROR draws as a left-to-right window would, with the
// direction of each paragraph taken from its own text (a control that places its text itself).
enum : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_END_ELLIPSIS = 0x8000,
    DT_NOMIRROR = 0x40000000,
};

// Where a skin is read from.
enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,         // a folder on disk (the resource path)
    UILIB_ZIP = 2,          // a zip file in the resource path
    UILIB_RESOURCE = 3,     // resources of the executable
    UILIB_ZIPRESOURCE = 4,  // a zip held in memory (SetResourceZip)
};

}  // namespace ui
