// One window's control tree and everything that goes with it: lookup by name and by point,
// routing of mouse and key input to controls (hover, pushed and focus states, Tab from control
// to control), notifications to the window, control timers, fonts and default attributes of the
// skin, the window attributes of the skin (size, caption, shadow, ...), and layout. The static part
// holds the skin resources of the process (the archive or the folder they are read from) and runs
// the message loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace platform {
class ZipArchive;
}

namespace ui {

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

struct TFontInfo {
    int id = -1;
    std::wstring name;
    int size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(HWND hwnd);
    HWND GetPaintWindow() const { return hwnd_; }

    // Takes ownership of the tree and gives every control this manager.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return root_; }
    // The first control of that name in document order, visible or not; nullptr if none.
    CControlUI* FindControl(const std::wstring& name) const;
    // The deepest visible control under the point (an open drop-down list first).
    CControlUI* FindControl(POINT pt);
    CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    // Tells every notifier; `async` delivers it from the message loop instead.
    void SendNotify(CControlUI* sender, const std::wstring& type, WPARAM wParam = 0,
                    LPARAM lParam = 0, bool async = false);

    bool SetTimer(CControlUI* control, UINT id, UINT periodMs);
    bool KillTimer(CControlUI* control, UINT id);
    void KillTimer(CControlUI* control);

    void SetFocus(CControlUI* control);
    CControlUI* GetFocus() const { return focus_; }
    // The tab stops a Tab can reach now, in focus order: visible, enabled and inside the window,
    // by their tab order and then in document order.
    std::vector<CControlUI*> GetTabStops();
    // Moves the focus to the next (or previous) part or tab stop, round from the last to the
    // first; false when the window has none. Tab and Shift+Tab do this.
    bool MoveFocus(bool forward);
    // Whether the focus mark is drawn: once the keyboard moved the focus, until a mouse press.
    bool IsFocusVisible() const { return focusVisible_; }
    void SetFocusVisible(bool visible);
    // The colour of the focus mark (window attribute "focuscolor").
    std::uint32_t GetFocusColor() const { return focusColor_; }
    CControlUI* GetHover() const { return hover_; }
    CControlUI* GetPushed() const { return pushed_; }
    // An open drop-down list that takes the mouse before the rest of the tree.
    void SetPopup(CControlUI* control) { popup_ = control; }
    CControlUI* GetPopup() const { return popup_; }
    // Forgets every reference to a control that is going away.
    void ReapObjects(CControlUI* control);

    // Layout runs when the message queue is drained, or at once through UpdateLayout.
    void NeedUpdate();
    bool IsUpdateNeeded() const { return updateNeeded_; }
    void UpdateLayout();
    void Invalidate();
    void Invalidate(const RECT& rc);

    // Input and size messages of the window; true when handled. Tab and Shift+Tab move the
    // focus; Escape closes an open list; other keys go to the focused control. A key that is
    // left unhandled (Escape without a list, a key with nothing focused) is the window's.
    bool MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Window attributes of the skin's <Window> element.
    SIZE GetInitSize() const { return initSize_; }
    void SetInitSize(int cx, int cy) { initSize_ = SIZE{cx, cy}; }
    RECT GetCaptionRect() const { return caption_; }
    void SetCaptionRect(RECT rc) { caption_ = rc; }
    SIZE GetMinInfo() const { return minInfo_; }
    SIZE GetMaxInfo() const { return maxInfo_; }
    SIZE GetRoundCorner() const { return roundCorner_; }
    // "bktrans": the window's background is transparent where no control draws.
    bool IsTransparent() const { return transparent_; }
    // "dropshadow" N: a frameless window that shows over others draws its own shadow, N pixels
    // wide, in a margin around its content. The margin exists where the display blends
    // transparent pixels with what lies below (a compositing desktop, pictures); elsewhere the
    // window is its content alone. The skin's size is the content's.
    int GetShadowMargin() const { return shadowMargin_; }
    std::uint32_t GetShadowColor() const { return shadowColor_; }
    // The part of the client area the control tree fills: all of it, less the shadow margin.
    RECT GetContentRect() const;
    // Whether a press at the client point drags the window: inside the caption area and not on
    // a control that takes clicks or typing. Backends start a window move there.
    bool IsCaptionPoint(POINT pt);
    void SetWindowAttribute(const std::wstring& name, const std::wstring& value);
    std::wstring GetWindowAttribute(const std::wstring& name) const;

    // Fonts of the skin, by id. -1 or an unknown id is the default font.
    int AddFont(int id, const std::wstring& name, int size, bool bold, bool underline, bool italic,
                bool isDefault = false);
    const TFontInfo& GetFontInfo(int id) const;
    const TFontInfo& GetDefaultFontInfo() const { return defaultFont_; }
    // The id of a font with these properties, added when there is none yet.
    int GetFontIndex(const std::wstring& name, int size, bool bold = false, bool underline = false,
                     bool italic = false);
    std::vector<TFontInfo> GetFonts() const;

    // Attribute lists that every control of a class name starts with (<Default>).
    void AddDefaultAttributeList(const std::wstring& controlName, const std::wstring& list);
    std::wstring GetDefaultAttributeList(const std::wstring& controlName) const;

    // Right-to-left layout: every container places its children, paddings, insets and floating
    // positions mirrored within itself, and controls mirror what they draw inside themselves
    // (text alignment and padding, state images, progress fill). The skin stays as it is.
    void SetLayoutRTL(bool rtl);
    bool IsLayoutRTL() const { return layoutRTL_; }

    // Display scale in percent (100 = 1.0).
    int GetScale() const;

    // Process-wide skin resources.
    static void SetInstance(void* instance);
    static void* GetInstance();
    // The folder of the executable, with a trailing '/'.
    static std::wstring GetInstancePath();
    static void SetResourcePath(const std::wstring& path);
    static std::wstring GetResourcePath();
    static void SetResourceType(int type);
    static int GetResourceType();
    // Keeps a copy of the archive; false when the bytes are not a readable zip.
    static bool SetResourceZip(const void* data, std::size_t size);
    // The content of a skin file ('\' and '/' both separate folders), from the archive when one
    // is set, else from the resource folder; nullopt when it is missing.
    static std::optional<std::string> LoadResourceFile(const std::wstring& name);
    static bool HasResourceFile(const std::wstring& name);
    // Runs the UI thread's message loop until WM_QUIT.
    static int MessageLoop();
    // Releases the skin resources and destroys windows still open.
    static void Term();

private:
    void sendMouseEvent(CControlUI* control, int type, POINT pt, WPARAM wParam);

    HWND hwnd_ = nullptr;
    CControlUI* root_ = nullptr;
    CControlUI* focus_ = nullptr;
    CControlUI* hover_ = nullptr;
    CControlUI* pushed_ = nullptr;
    CControlUI* popup_ = nullptr;
    std::vector<INotifyUI*> notifiers_;
    bool updateNeeded_ = false;
    bool layoutScheduled_ = false;
    std::shared_ptr<bool> alive_;  // lets queued work see that the manager is gone

    SIZE initSize_;
    RECT caption_;
    SIZE minInfo_;
    SIZE maxInfo_;
    SIZE roundCorner_;
    bool transparent_ = false;
    bool layoutRTL_ = false;
    bool focusVisible_ = false;
    std::uint32_t focusColor_ = 0xFF3A7BD5;
    int shadowMargin_ = 0;
    std::uint32_t shadowColor_ = 0x40000000;
    std::map<std::wstring, std::wstring> windowAttributes_;
    std::map<int, TFontInfo> fonts_;
    TFontInfo defaultFont_;
    std::map<std::wstring, std::wstring> defaultAttributes_;
};

}  // namespace ui
