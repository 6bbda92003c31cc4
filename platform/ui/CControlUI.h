// The base of every control: identity (name, class), text, visibility and enabled state, the
// geometry the layout gives it, the layout wishes it has (fixed, min and max size, padding,
// float position), the look attributes the renderer reads, and its input and timer events.
// Every attribute set from a skin is also kept verbatim, so attributes that only a renderer or a
// custom control understands are never lost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/UiDefs.h"

namespace ui {

class Canvas;
class CPaintManagerUI;

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // Class name ("ControlUI") and interface query: a control answers for its own interface
    // name and hands other names to its base.
    virtual std::wstring GetClass() const;
    virtual void* GetInterface(const std::wstring& name);

    const std::wstring& GetName() const { return name_; }
    void SetName(const std::wstring& name) { name_ = name; }
    virtual std::wstring GetText() const { return text_; }
    virtual void SetText(const std::wstring& text);
    const std::wstring& GetToolTip() const { return tooltip_; }
    void SetToolTip(const std::wstring& text) { tooltip_ = text; }
    const std::wstring& GetUserData() const { return userData_; }
    void SetUserData(const std::wstring& data) { userData_ = data; }
    std::uintptr_t GetTag() const { return tag_; }
    void SetTag(std::uintptr_t tag) { tag_ = tag; }

    // Visible when its own flag is set and no hiding ancestor (or unselected tab page) hides it.
    virtual bool IsVisible() const { return visible_ && internVisible_; }
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return mouseEnabled_; }
    void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool IsKeyboardEnabled() const { return keyboardEnabled_; }
    virtual bool IsFocused() const { return focused_; }
    virtual void SetFocus();
    // Keyboard focus: Tab and Shift+Tab move it from tab stop to tab stop (controls that act
    // on keys: buttons, check boxes, options, combo boxes, edit boxes, texts with links). The
    // skin's "keyboard=false" takes a control out; "taborder" places it in the order (lower
    // first, equal ones in document order, default 0).
    virtual bool IsTabStop() const { return false; }
    int GetTabOrder() const { return tabOrder_; }
    // A control with parts of its own (the links of a text) first moves the focus between
    // them: true when Tab stayed inside it, false when the focus leaves it.
    virtual bool TabWithin(bool /*forward*/) { return false; }
    // The keyboard brought the focus: a control with parts focuses its first (or last) one.
    virtual void FocusEntered(bool /*forward*/) {}
    // Where the focus mark is drawn around (window client coordinates); none for a control
    // that shows its focus its own way (the caret of an edit box).
    virtual std::vector<RECT> FocusMarkAreas();
    bool IsFloat() const { return float_; }
    void SetFloat(bool isFloat = true);

    // Geometry: the rectangle the layout gave, in window client coordinates.
    const RECT& GetPos() const { return pos_; }
    virtual void SetPos(RECT rc, bool needInvalidate = true);
    // Relative position of a floating control (from the "pos" attribute).
    const RECT& GetFloatPos() const { return floatPos_; }
    int GetWidth() const { return pos_.width(); }
    int GetHeight() const { return pos_.height(); }
    int GetFixedWidth() const { return fixed_.cx; }
    void SetFixedWidth(int cx);
    int GetFixedHeight() const { return fixed_.cy; }
    void SetFixedHeight(int cy);
    int GetMinWidth() const { return min_.cx; }
    void SetMinWidth(int cx);
    int GetMaxWidth() const { return max_.cx; }
    void SetMaxWidth(int cx);
    int GetMinHeight() const { return min_.cy; }
    void SetMinHeight(int cy);
    int GetMaxHeight() const { return max_.cy; }
    void SetMaxHeight(int cy);
    const RECT& GetPadding() const { return padding_; }
    void SetPadding(RECT rc);
    // Size wished for inside `available`: the fixed size, 0 meaning "take what is left".
    virtual SIZE EstimateSize(SIZE available);

    // Look, kept for the renderer.
    std::uint32_t GetBkColor() const { return bkColor_; }
    void SetBkColor(std::uint32_t color);
    const std::wstring& GetBkImage() const { return bkImage_; }
    void SetBkImage(const std::wstring& image);
    std::uint32_t GetBorderColor() const { return borderColor_; }
    void SetBorderColor(std::uint32_t color);
    int GetBorderSize() const { return borderSize_; }
    SIZE GetBorderRound() const { return borderRound_; }

    // Skin attributes. Every value is kept; known names also set the typed state.
    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
    // The value as last set, or an empty text.
    std::wstring GetAttribute(const std::wstring& name) const;
    bool HasAttribute(const std::wstring& name) const { return attributes_.count(name) != 0; }
    const std::map<std::wstring, std::wstring>& GetAttributes() const { return attributes_; }
    void ApplyAttributeList(const std::wstring& list);

    // Tree.
    CControlUI* GetParent() const { return parent_; }
    CPaintManagerUI* GetManager() const { return manager_; }
    // Whether the control sits in a right-to-left window: it then mirrors what it draws inside
    // its rectangle (the layout has already mirrored the rectangle itself).
    bool IsMirrored() const;
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    // Depth-first search of this control and its descendants (document order).
    using FindProc = std::function<bool(CControlUI*)>;
    virtual CControlUI* FindControl(const FindProc& match);
    // The deepest visible control under `pt` that takes the mouse.
    virtual CControlUI* FindControlAt(POINT pt);

    // Input and timers.
    void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);
    // Acts as if clicked; false when disabled or hidden.
    virtual bool Activate();
    unsigned GetState() const { return state_; }
    bool SetTimer(UINT id, UINT periodMs);
    void KillTimer(UINT id);

    // Drawing. DoPaint draws the control where it intersects `paintRect`: background colour,
    // background image, state images, text, border, in that order; containers then draw their
    // children. Controls with a look of their own override the step they change.
    virtual void DoPaint(Canvas& canvas, const RECT& paintRect);
    virtual void PaintBkColor(Canvas& canvas);
    virtual void PaintBkImage(Canvas& canvas);
    virtual void PaintStatusImage(Canvas& canvas);
    virtual void PaintText(Canvas& canvas);
    virtual void PaintBorder(Canvas& canvas);
    // What an open drop-down list draws above the whole window (called for the manager's popup).
    virtual void DoPaintPopup(Canvas&) {}

    // Layout and drawing requests.
    void Invalidate();
    void NeedUpdate();
    void NeedParentUpdate();
    bool IsUpdateNeeded() const { return updateNeeded_; }
    virtual void DoInit() {}

protected:
    void notify(const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);

    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    std::wstring name_;
    std::wstring text_;
    std::wstring tooltip_;
    std::wstring userData_;
    std::uintptr_t tag_ = 0;
    bool visible_ = true;
    bool internVisible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool keyboardEnabled_ = true;
    int tabOrder_ = 0;
    bool focused_ = false;
    bool float_ = false;
    bool updateNeeded_ = true;
    unsigned state_ = 0;
    RECT pos_;
    RECT floatPos_;
    SIZE fixed_;
    SIZE min_;
    SIZE max_{9999, 9999};
    RECT padding_;
    std::uint32_t bkColor_ = 0;
    std::wstring bkImage_;
    std::uint32_t borderColor_ = 0;
    int borderSize_ = 0;
    SIZE borderRound_;
    std::map<std::wstring, std::wstring> attributes_;
};

}  // namespace ui
