/*
 * Runs the control tree of one window: it turns window messages into control events, lays the tree
 * out, moves the focus and passes notifications to listeners. MessageHandler finds the control
 * under the pointer or in focus and sends it an event; controls answer through SendNotify,
 * SetFocus and NeedUpdate. The focus, hover, pushed, popup and root pointers are plain pointers
 * into the tree, so ReapObjects has to clear them before a control goes. Layout is put off to a
 * posted task, but hit tests and tab stops force it early when it is due. The static methods share
 * one process-wide set of skin resources, guarded by a lock.
 */
#include "platform/ui/CPaintManagerUI.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/ExecutablePath.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "platform/ZipArchive.h"
#include "platform/ui/AttributeParser.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/KeyboardState.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowBackend.h"

namespace ui {
namespace {

// The lock guards the other fields. The archive is a shared pointer so that a reader can copy it
// under the lock and go on reading after the lock is released, even if SetResourceZip or Term
// replaces the archive meanwhile.
struct SkinResources {
    std::mutex lock;
    void* instance = nullptr;
    std::wstring resourcePath;
    int resourceType = UILIB_FILE;
    std::shared_ptr<platform::ZipArchive> zip;
};

SkinResources& resources() {
    static SkinResources* shared = new SkinResources();  // used until the process ends
    return *shared;
}

// The widest shadow a skin may ask for.
constexpr int kMaxShadow = 64;

// Brings a resource name to the form used for lookups in both the archive and the folder: narrow
// text with forward slashes, so "img\a.png" becomes "img/a.png".
std::string normaliseName(const std::wstring& name) {
    std::string narrow = platform::Narrow(name);
    std::replace(narrow.begin(), narrow.end(), '\\', '/');
    return narrow;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() : alive_(std::make_shared<bool>(true)) {}

// The token is marked dead first, so tasks posted earlier by SendNotify or NeedUpdate return
// without touching this object. The root is taken out of root_ before it is deleted, so nothing
// called from a control's destructor can reach the half-destroyed tree through the manager.
CPaintManagerUI::~CPaintManagerUI() {
    *alive_ = false;
    CControlUI* root = root_;
    root_ = nullptr;
    delete root;  // controls reap themselves from this manager while it is still whole
    ui::MessageLoop::Instance().KillTimersOf(this);
}

void CPaintManagerUI::Init(HWND hwnd) {
    hwnd_ = hwnd;
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (root == nullptr) {
        return false;
    }
    // Attaching the same root again must not delete it. An old root is detached before its
    // deletion for the same reason as in the destructor. The manager owns whatever root it holds.
    if (root_ != nullptr && root_ != root) {
        CControlUI* old = root_;
        root_ = nullptr;
        delete old;
    }
    root_ = root;
    root->SetManager(this, nullptr, true);
    NeedUpdate();
    return true;
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
    // An empty name finds nothing; otherwise it would match the first control that has no name.
    if (root_ == nullptr || name.empty()) {
        return nullptr;
    }
    return root_->FindControl([&name](CControlUI* c) { return c->GetName() == name; });
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) {
    // Positions are stale while an update is pending, so the layout is done now and the hit test
    // sees where the controls will be drawn.
    if (updateNeeded_) {
        UpdateLayout();
    }
    // The popup is asked first because it lies over the rest of the tree; the root is tried only
    // where the popup has no control.
    if (popup_ != nullptr) {
        if (CControlUI* hit = popup_->FindControlAt(pt)) {
            return hit;
        }
    }
    return root_ != nullptr ? root_->FindControlAt(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent,
                                                  const std::wstring& name) const {
    if (parent == nullptr) {
        parent = root_;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    return parent->FindControl([&name](CControlUI* c) { return c->GetName() == name; });
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (notifier == nullptr ||
        std::find(notifiers_.begin(), notifiers_.end(), notifier) != notifiers_.end()) {
        return false;
    }
    notifiers_.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    const auto found = std::find(notifiers_.begin(), notifiers_.end(), notifier);
    if (found == notifiers_.end()) {
        return false;
    }
    notifiers_.erase(found);
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const std::wstring& type, WPARAM wParam,
                                 LPARAM lParam, bool async) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.dwTimestamp = platform::GetTickCount();
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (async) {
        // The task may run after the manager is gone. It holds only a weak reference to the token
        // and checks both that the token exists and that it is still true before using any member.
        // The message, with its timestamp, is fixed at the time of the call, not of the delivery.
        std::weak_ptr<bool> alive = alive_;
        ui::MessageLoop::Instance().PostTask([this, alive, msg]() mutable {
            const auto token = alive.lock();
            if (!token || !*token) {
                return;
            }
            // The sender may have gone meanwhile.
            if (msg.pSender != nullptr && root_ != nullptr &&
                root_->FindControl([&](CControlUI* c) { return c == msg.pSender; }) == nullptr) {
                return;
            }
            // A copy is walked, so a listener may add or remove listeners while it is being
            // called. Such changes count from the next notification on.
            const std::vector<INotifyUI*> notifiers = notifiers_;
            for (INotifyUI* notifier : notifiers) {
                notifier->Notify(msg);
            }
        });
        return;
    }
    const std::vector<INotifyUI*> notifiers = notifiers_;
    for (INotifyUI* notifier : notifiers) {
        notifier->Notify(msg);
    }
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT periodMs) {
    if (control == nullptr) {
        return false;
    }
    ui::MessageLoop::Instance().SetControlTimer(this, control, id, periodMs);
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
    ui::MessageLoop::Instance().KillControlTimer(control, id);
    return true;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
    ui::MessageLoop::Instance().RunOnUiThread(
        [control] { ui::MessageLoop::Instance().KillTimersOf(control); });
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == focus_) {
        return;
    }
    // A control that belongs to another manager, or to none yet, cannot take this window's focus.
    if (control != nullptr && control->GetManager() != this) {
        return;
    }
    CControlUI* old = focus_;
    // The new focus is stored before the old control hears of its loss, so its handler already
    // sees the final state. That handler may also move the focus again or destroy the new control;
    // the check further down then drops the "set focus" event, which would be out of date.
    focus_ = control;
    if (old != nullptr) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = old;
        old->Event(event);
    }
    if (control != nullptr && focus_ == control) {
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = control;
        control->Event(event);
    }
}

std::vector<CControlUI*> CPaintManagerUI::GetTabStops() {
    std::vector<CControlUI*> stops;
    if (root_ == nullptr) {
        return stops;
    }
    if (updateNeeded_) {
        UpdateLayout();
    }
    const RECT content = GetContentRect();
    // The visitor returns false for each control so that the search never stops early and the
    // whole tree is visited.
    root_->FindControl([&](CControlUI* c) {
        const RECT& pos = c->GetPos();
        // Controls laid out outside the window (a folded-away panel) cannot be seen.
        const bool inside = !pos.empty() && pos.right > content.left && pos.left < content.right &&
                            pos.bottom > content.top && pos.top < content.bottom;
        if (c->IsTabStop() && c->IsVisible() && c->IsEnabled() && inside) {
            stops.push_back(c);
        }
        return false;
    });
    // The sort is stable: controls with equal tab order keep the order in which the tree was
    // walked. Orders 2, 1, 1 become 1, 1, 2, with the two 1s in their former sequence.
    std::stable_sort(stops.begin(), stops.end(), [](CControlUI* a, CControlUI* b) {
        return a->GetTabOrder() < b->GetTabOrder();
    });
    return stops;
}

bool CPaintManagerUI::MoveFocus(bool forward) {
    SetFocusVisible(true);
    // A control with several inner stops may use the key itself. Only when TabWithin declines does
    // the focus go on to another control.
    if (focus_ != nullptr && focus_->IsTabStop() && focus_->TabWithin(forward)) {
        Invalidate();
        return true;
    }
    const std::vector<CControlUI*> stops = GetTabStops();
    if (stops.empty()) {
        return false;
    }
    const auto at = std::find(stops.begin(), stops.end(), focus_);
    CControlUI* next = nullptr;
    // Nothing focused, or a focus that is no tab stop: start from the first stop going forward,
    // from the last going back.
    if (at == stops.end()) {
        next = forward ? stops.front() : stops.back();
    } else {
        const size_t count = stops.size();
        const size_t index = static_cast<size_t>(at - stops.begin());
        // Going back adds count - 1 instead of subtracting 1, which keeps the unsigned index from
        // wrapping below zero. With 3 stops, back from 0 gives (0 + 2) % 3 = 2, and forward from 2
        // gives (2 + 1) % 3 = 0.
        next = stops[(index + (forward ? 1 : count - 1)) % count];
    }
    SetFocus(next);
    // An event handler may have sent the focus elsewhere, so the control is told of the entry only
    // if it really holds the focus.
    if (focus_ == next) {
        next->FocusEntered(forward);
    }
    Invalidate();
    return true;
}

void CPaintManagerUI::SetFocusVisible(bool visible) {
    if (focusVisible_ != visible) {
        focusVisible_ = visible;
        Invalidate();
    }
}

// The area left for controls inside the shadow. The margin is capped at half of each side so that
// the rectangle never turns inside out: a 100 by 40 client with a margin of 64 uses 20 and gives
// 20, 20, 80, 20. Without a window the result is empty.
RECT CPaintManagerUI::GetContentRect() const {
    const CWindowWnd* window = CWindowWnd::FromHandle(hwnd_);
    const SIZE client = window != nullptr ? window->GetClientSize() : SIZE{};
    const int margin = std::min({shadowMargin_, client.cx / 2, client.cy / 2});
    return RECT{margin, margin, client.cx - margin, client.cy - margin};
}

// Forgets a control that is going away. It must run while the control's address is still its own,
// before any later event could follow one of these pointers. No focus or leave event is sent,
// since the control can no longer handle one.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
    if (focus_ == control) {
        focus_ = nullptr;
    }
    if (hover_ == control) {
        hover_ = nullptr;
    }
    if (pushed_ == control) {
        pushed_ = nullptr;
    }
    if (popup_ == control) {
        popup_ = nullptr;
    }
    if (root_ == control) {
        root_ = nullptr;
    }
    ui::MessageLoop::Instance().KillTimersOf(control);
}

void CPaintManagerUI::NeedUpdate() {
    updateNeeded_ = true;
    // Many requests share one task: ten changed controls in a row lead to a single layout. Before
    // Init has set the window only the flag is kept, for a later hit test, size message or request
    // to act on.
    if (layoutScheduled_ || hwnd_ == nullptr) {
        return;
    }
    // Like painting, layout happens once the queue has been worked off.
    layoutScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    ui::MessageLoop::Instance().PostTask([this, alive] {
        const auto token = alive.lock();
        if (!token || !*token) {
            return;
        }
        layoutScheduled_ = false;
        // A hit test or GetTabStops may have done the layout since the task was posted; then there
        // is nothing left to do.
        if (updateNeeded_) {
            UpdateLayout();
        }
    });
}

void CPaintManagerUI::SetLayoutRTL(bool rtl) {
    if (layoutRTL_ == rtl) {
        return;
    }
    layoutRTL_ = rtl;
    if (root_ != nullptr) {
        root_->NeedUpdate();
    }
    NeedUpdate();
    Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
    // Cleared before the tree is laid out, not after, so a request made by a control during its
    // own layout is kept and leads to another pass.
    updateNeeded_ = false;
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd_);
    if (root_ == nullptr || window == nullptr) {
        return;
    }
    root_->SetPos(GetContentRect(), false);
    Invalidate();
}

void CPaintManagerUI::Invalidate() {
    if (CWindowWnd* window = CWindowWnd::FromHandle(hwnd_)) {
        WindowBackend().Invalidate(*window);
    }
}

// The rectangle is ignored: the whole window is repainted.
void CPaintManagerUI::Invalidate(const RECT&) {
    Invalidate();
}

void CPaintManagerUI::sendMouseEvent(CControlUI* control, int type, POINT pt, WPARAM wParam) {
    TEventUI event;
    event.Type = type;
    event.pSender = control;
    event.ptMouse = pt;
    event.wKeyState = wParam & (MK_LBUTTON | MK_SHIFT | MK_CONTROL);
    event.wParam = wParam;
    event.dwTimestamp = platform::GetTickCount();
    control->Event(event);
}

// Returns true when the message has been dealt with here and false when it is left to the caller.
// A size change is noted but still reported as false.
bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_SIZE:
            NeedUpdate();
            return false;
        case WM_MOUSEMOVE: {
            const POINT pt = PointFromParam(lParam);
            CControlUI* hit = FindControl(pt);
            // Leave is sent to the old control before enter goes to the new one, and hover_
            // changes between the two.
            if (hit != hover_) {
                if (hover_ != nullptr) {
                    sendMouseEvent(hover_, UIEVENT_MOUSELEAVE, pt, wParam);
                }
                hover_ = hit;
                if (hit != nullptr) {
                    sendMouseEvent(hit, UIEVENT_MOUSEENTER, pt, wParam);
                }
            }
            // While the button is held, moves go to the control that was pressed, even outside its
            // rectangle, so a drag is not lost. Hover still follows the pointer.
            if (pushed_ != nullptr) {
                sendMouseEvent(pushed_, UIEVENT_MOUSEMOVE, pt, wParam);
            } else if (hit != nullptr) {
                sendMouseEvent(hit, UIEVENT_MOUSEMOVE, pt, wParam);
            }
            return true;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocusVisible(false);
            const POINT pt = PointFromParam(lParam);
            CControlUI* hit = FindControl(pt);
            // Only the popup itself and its direct children count as inside. The focus is dropped
            // before the hit control is handled, so the list closes even when the click lands on
            // nothing or on a disabled control.
            if (popup_ != nullptr && hit != popup_ &&
                (hit == nullptr || hit->GetParent() != popup_)) {
                // A click outside an open list closes it.
                SetFocus(nullptr);
            }
            if (hit == nullptr || !hit->IsEnabled()) {
                return true;
            }
            pushed_ = hit;
            if (hit->IsKeyboardEnabled()) {
                SetFocus(hit);
            }
            // The focus events sent just above can destroy the control. ReapObjects then clears
            // pushed_, so this comparison shows whether it may still be used.
            if (pushed_ == hit) {
                sendMouseEvent(hit,
                               message == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                               pt, wParam);
            }
            return true;
        }
        case WM_LBUTTONUP: {
            const POINT pt = PointFromParam(lParam);
            CControlUI* pushed = pushed_;
            // Cleared before the event is sent: the handler may close the list or destroy the
            // control, and no later move should count as a drag.
            pushed_ = nullptr;
            if (pushed != nullptr) {
                sendMouseEvent(pushed, UIEVENT_BUTTONUP, pt, wParam);
            }
            return true;
        }
        case WM_MOUSEWHEEL: {
            // The point comes in screen coordinates; the client area starts at the window's
            // origin.
            CWindowWnd* window = CWindowWnd::FromHandle(hwnd_);
            const POINT screen = PointFromParam(lParam);
            const RECT frame = window != nullptr ? window->GetWindowRect() : RECT{};
            // A window at 100, 50 with the pointer at 130, 90 on the screen gives the client point
            // 30, 40.
            const POINT pt{screen.x - frame.left, screen.y - frame.top};
            CControlUI* hit = FindControl(pt);
            if (hit == nullptr) {
                return false;
            }
            sendMouseEvent(hit, UIEVENT_SCROLLWHEEL, pt, wParam);
            return true;
        }
        case WM_KEYDOWN:
        case WM_CHAR: {
            const WPARAM held = HeldModifierKeys();
            // Tab is taken here and never reaches the focused control, even when there is no stop
            // to go to. With Ctrl held it is passed on like any other key.
            if (message == WM_KEYDOWN && wParam == VK_TAB && (held & MK_CONTROL) == 0) {
                MoveFocus((held & MK_SHIFT) == 0);
                return true;
            }
            // Escape goes to the open popup, not to the focused control. With no popup it is
            // reported as not handled.
            if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
                if (popup_ == nullptr) {
                    return false;
                }
                TEventUI event;
                event.Type = UIEVENT_KEYDOWN;
                event.pSender = popup_;
                event.chKey = VK_ESCAPE;
                event.wKeyState = held;
                event.wParam = wParam;
                event.dwTimestamp = platform::GetTickCount();
                popup_->Event(event);
                return true;
            }
            if (focus_ == nullptr) {
                return false;
            }
            TEventUI event;
            event.Type = message == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR;
            event.pSender = focus_;
            event.chKey = static_cast<wchar_t>(wParam);
            event.wKeyState = held;
            event.wParam = wParam;
            event.lParam = lParam;
            event.dwTimestamp = platform::GetTickCount();
            focus_->Event(event);
            return true;
        }
        default:
            return false;
    }
}

void CPaintManagerUI::SetWindowAttribute(const std::wstring& name, const std::wstring& value) {
    // The raw text is kept for any name, known or not, so GetWindowAttribute can return attributes
    // that have no meaning here.
    windowAttributes_[name] = value;
    if (name == L"size") {
        const SIZE size = ClampSize(ParseSize(value));
        SetInitSize(size.cx, size.cy);
    } else if (name == L"caption") {
        caption_ = ClampRect(ParseRect(value));
    } else if (name == L"mininfo") {
        minInfo_ = ClampSize(ParseSize(value));
    } else if (name == L"maxinfo") {
        maxInfo_ = ClampSize(ParseSize(value));
    } else if (name == L"roundcorner") {
        roundCorner_ = ClampSize(ParseSize(value));
    } else if (name == L"bktrans") {
        transparent_ = ParseBool(value);
    } else if (name == L"focuscolor") {
        focusColor_ = ParseColor(value);
    } else if (name == L"shadowcolor") {
        shadowColor_ = ParseColor(value);
    } else if (name == L"dropshadow") {
        // Decided once, as the skin is built: the window's layout keeps it for its life.
        const int size = std::clamp(ParseInt(value), 0, kMaxShadow);
        // A value of 100 is cut to 64 and a negative one to 0. Where windows are not composited
        // the margin is 0, so the content fills the whole client area.
        shadowMargin_ = WindowBackend().Composited() ? size : 0;
    }
}

bool CPaintManagerUI::IsCaptionPoint(POINT pt) {
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd_);
    if (window == nullptr) {
        return false;
    }
    // The caption's left, right and top are distances from the content's edges; bottom is the
    // caption's bottom line ("0,0,0,60" is the top 60 pixels over the whole width).
    const RECT content = GetContentRect();
    // Mirroring exchanges left and right only, which is why top and bottom are read from caption_
    // itself. With a margin of 10 and a caption of "0,0,0,60", y from 10 to 69 belongs to the
    // caption.
    const RECT caption = layoutRTL_ ? MirrorSides(caption_) : caption_;
    if (pt.x < content.left + caption.left || pt.x >= content.right - caption.right ||
        pt.y < content.top + caption_.top || pt.y >= content.top + caption_.bottom) {
        return false;
    }
    CControlUI* hit = FindControl(pt);
    if (hit == nullptr) {
        return true;
    }
    // Controls that react to the mouse keep their clicks even inside the caption. A point over any
    // other control still counts as caption.
    for (const wchar_t* active : {L"Button", L"Edit", L"Combo", L"Text", L"ListLabelElement"}) {
        if (hit->GetInterface(active) != nullptr) {
            return false;
        }
    }
    return true;
}

std::wstring CPaintManagerUI::GetWindowAttribute(const std::wstring& name) const {
    const auto found = windowAttributes_.find(name);
    return found == windowAttributes_.end() ? std::wstring() : found->second;
}

int CPaintManagerUI::AddFont(int id, const std::wstring& name, int size, bool bold, bool underline,
                             bool italic, bool isDefault) {
    // A negative id asks for the next free one after the highest: with fonts 0 and 3 present the
    // new font gets 4. A given id that is already in use is overwritten.
    if (id < 0) {
        id = fonts_.empty() ? 0 : fonts_.rbegin()->first + 1;
    }
    TFontInfo font{id, name, size, bold, underline, italic};
    fonts_[id] = font;
    // The default is a separate copy, so overwriting the same id later without the default flag
    // leaves it as it was.
    if (isDefault) {
        defaultFont_ = font;
    }
    return id;
}

const TFontInfo& CPaintManagerUI::GetFontInfo(int id) const {
    const auto found = fonts_.find(id);
    // An unknown id gives the default font. That covers -1 as well, because AddFont never stores a
    // negative id.
    return found == fonts_.end() ? defaultFont_ : found->second;
}

int CPaintManagerUI::GetFontIndex(const std::wstring& name, int size, bool bold, bool underline,
                                  bool italic) {
    // An exact match is reused, so repeated requests for the same font do not fill the table. If
    // several ids match, the lowest wins, as the map is sorted by id.
    for (const auto& [id, font] : fonts_) {
        if (font.name == name && font.size == size && font.bold == bold &&
            font.underline == underline && font.italic == italic) {
            return id;
        }
    }
    return AddFont(-1, name, size, bold, underline, italic);
}

std::vector<TFontInfo> CPaintManagerUI::GetFonts() const {
    std::vector<TFontInfo> fonts;
    for (const auto& [id, font] : fonts_) {
        fonts.push_back(font);
    }
    return fonts;
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlName,
                                              const std::wstring& list) {
    defaultAttributes_[controlName] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlName) const {
    const auto found = defaultAttributes_.find(controlName);
    return found == defaultAttributes_.end() ? std::wstring() : found->second;
}

int CPaintManagerUI::GetScale() const {
    return GetDisplayInfo().scalePercent;
}

void CPaintManagerUI::SetInstance(void* instance) {
    SkinResources& shared = resources();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.instance = instance;
    }
    ui::MessageLoop::Instance().BindIfUnbound();
}

void* CPaintManagerUI::GetInstance() {
    std::lock_guard<std::mutex> guard(resources().lock);
    return resources().instance;
}

std::wstring CPaintManagerUI::GetInstancePath() {
    return platform::Widen(platform::ExecutableDir());
}

void CPaintManagerUI::SetResourcePath(const std::wstring& path) {
    std::wstring normalised = path;
    std::replace(normalised.begin(), normalised.end(), L'\\', L'/');
    // The path ends in a slash so that LoadResourceFile can simply append the name: "skin\main"
    // becomes "skin/main/". An empty path stays empty and does not turn into the root folder.
    if (!normalised.empty() && normalised.back() != L'/') {
        normalised.push_back(L'/');
    }
    {
        std::lock_guard<std::mutex> guard(resources().lock);
        resources().resourcePath = normalised;
    }
    // Images cached from the former place would otherwise still be found under the same names.
    ImageCache::Instance().Clear();
}

std::wstring CPaintManagerUI::GetResourcePath() {
    std::lock_guard<std::mutex> guard(resources().lock);
    return resources().resourcePath;
}

void CPaintManagerUI::SetResourceType(int type) {
    std::lock_guard<std::mutex> guard(resources().lock);
    resources().resourceType = type;
}

int CPaintManagerUI::GetResourceType() {
    std::lock_guard<std::mutex> guard(resources().lock);
    return resources().resourceType;
}

bool CPaintManagerUI::SetResourceZip(const void* data, std::size_t size) {
    std::shared_ptr<platform::ZipArchive> zip;
    if (data != nullptr && size > 0) {
        zip = platform::ZipArchive::OpenFromMemory(
            std::string_view(static_cast<const char*>(data), size));
    }
    {
        std::lock_guard<std::mutex> guard(resources().lock);
        // Null data, a zero size or an archive that fails to open all store null here. The former
        // archive is dropped even then, and loading goes back to the resource folder.
        resources().zip = zip;
    }
    ImageCache::Instance().Clear();
    return zip != nullptr;
}

std::optional<std::string> CPaintManagerUI::LoadResourceFile(const std::wstring& name) {
    std::shared_ptr<platform::ZipArchive> zip;
    std::wstring folder;
    {
        // Only the pointers and the path are taken under the lock; the slow reading happens
        // outside it.
        std::lock_guard<std::mutex> guard(resources().lock);
        zip = resources().zip;
        folder = resources().resourcePath;
    }
    const std::string item = normaliseName(name);
    // An archive replaces the folder completely: an item missing from it is not looked for on
    // disk.
    if (zip != nullptr) {
        return zip->ReadItem(item);
    }
    std::ifstream in(platform::Narrow(folder) + item, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool CPaintManagerUI::HasResourceFile(const std::wstring& name) {
    std::shared_ptr<platform::ZipArchive> zip;
    {
        std::lock_guard<std::mutex> guard(resources().lock);
        zip = resources().zip;
    }
    if (zip != nullptr) {
        return zip->Contains(normaliseName(name));
    }
    // Without an archive the file is read in full just to learn whether it can be opened.
    return LoadResourceFile(name).has_value();
}

int CPaintManagerUI::MessageLoop() {
    return ui::MessageLoop::Instance().Run();
}

void CPaintManagerUI::Term() {
    ui::MessageLoop::Instance().RunOnUiThread([] {
        // The handles are gathered before the first window is destroyed, then gone through from
        // last to first. The loop is reset only after that, so destructors can still remove their
        // timers from it.
        const std::vector<HWND> windows = CWindowWnd::AllWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            CWindowWnd::Destroy(*it);
        }
        ui::MessageLoop::Instance().Reset();
    });
    {
        std::lock_guard<std::mutex> guard(resources().lock);
        // Only this reference is dropped; a load already in progress holds its own and can finish.
        resources().zip.reset();
    }
    ImageCache::Instance().Clear();
}

}  // namespace ui
