/*
 * Edits and draws one line of text. Input reaches DoEvent, which moves caret_ and anchor_ or
 * changes text_; the selection is whatever lies between these two indexes, in either direction.
 * Typing, pasting and deleting a selection go through ReplaceSel, and edits end in changed(),
 * which repaints and notifies. Painting measures the caret offsets, corrects scrollX_ and then
 * draws; mouse hits are resolved with the same offsets and origin, so the two must stay in step.
 */
#include "platform/ui/CEditUI.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/AttributeParser.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Clipboard.h"

namespace ui {
namespace {

// Ctrl with a letter arrives as a character whose code is the letter's place in the alphabet: A is
// 1, C is 3, V is 22 (0x16).
constexpr wchar_t kSelectAll = 0x01;  // Ctrl+A
constexpr wchar_t kCopy = 0x03;       // Ctrl+C
constexpr wchar_t kPaste = 0x16;      // Ctrl+V
constexpr wchar_t kCut = 0x18;        // Ctrl+X
// The top byte is the opacity, 0x66 or 40 percent, so the background shows through the selection.
constexpr std::uint32_t kSelectionColor = 0x663399FF;

}  // namespace

CEditUI::CEditUI() {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
}

std::wstring CEditUI::GetClass() const {
    return L"EditUI";
}

void* CEditUI::GetInterface(const std::wstring& name) {
    return name == L"Edit" ? this : CLabelUI::GetInterface(name);
}

void CEditUI::SetText(const std::wstring& text) {
    CLabelUI::SetText(text);
    // Old indexes mean nothing in the new text, so the selection is dropped and the caret goes to
    // the end. This override does not call changed().
    caret_ = text_.size();
    anchor_ = caret_;
    scrollX_ = 0;
}

void CEditUI::SetMaxChar(int maxChar) {
    maxChar_ = maxChar;
    // A negative maximum means no limit. Shortening goes through SetText, so the caret moves to
    // the new end too.
    if (maxChar_ >= 0 && text_.size() > static_cast<std::size_t>(maxChar_)) {
        SetText(text_.substr(0, static_cast<std::size_t>(maxChar_)));
    }
}

std::wstring CEditUI::GetSelText() const {
    const std::size_t start = std::min(GetSelStart(), text_.size());
    return text_.substr(start, std::min(GetSelEnd(), text_.size()) - start);
}

void CEditUI::SetSel(std::size_t start, std::size_t end) {
    // Start may be greater than end: the caret then sits at the front of the selection, and Shift
    // with an arrow moves that end.
    anchor_ = std::min(start, text_.size());
    caret_ = std::min(end, text_.size());
    Invalidate();
}

bool CEditUI::ReplaceSel(const std::wstring& text) {
    // This one test covers typing, pasting and deleting a selection; the single-character
    // deletions in DoEvent repeat it for themselves.
    if (readOnly_ || !IsEnabled()) {
        return false;
    }
    std::wstring clean;
    for (wchar_t c : text) {
        // Pasting two lines "a" and "b" thus gives "ab".
        if (c >= 0x20 && c != 0x7F) {
            clean.push_back(c);
        }
    }
    const std::size_t start = std::min(GetSelStart(), text_.size());
    const std::size_t end = std::min(GetSelEnd(), text_.size());
    if (maxChar_ >= 0) {
        // The selected characters count as free room. With a maximum of 10, a full text and 3
        // characters selected, 7 remain and 3 may go in. The inner minimum keeps the unsigned
        // difference from wrapping when the text is already over the limit.
        const std::size_t room =
            static_cast<std::size_t>(maxChar_) -
            std::min<std::size_t>(static_cast<std::size_t>(maxChar_), text_.size() - (end - start));
        clean.resize(std::min(clean.size(), room));
    }
    // Empty text with a selection is a deletion and goes on; without one there is nothing to do
    // and no message is sent.
    if (clean.empty() && start == end) {
        return false;
    }
    text_.replace(start, end - start, clean);
    caret_ = anchor_ = start + clean.size();
    changed();
    return true;
}

void CEditUI::Copy() {
    // The clipboard would reveal what the asterisks hide.
    if (!password_ && GetSelStart() != GetSelEnd()) {
        Clipboard().SetText(GetSelText());
    }
}

void CEditUI::Cut() {
    // Tested before Copy, so that a read-only box does not overwrite the clipboard for a cut that
    // removes nothing.
    if (readOnly_ || password_ || GetSelStart() == GetSelEnd()) {
        return;
    }
    Copy();
    ReplaceSel(std::wstring());
}

void CEditUI::Paste() {
    const std::optional<std::wstring> text = Clipboard().GetText();
    if (text) {
        ReplaceSel(*text);
    }
}

void CEditUI::changed() {
    Invalidate();
    notify(DUI_MSGTYPE_TEXTCHANGED);
}

std::wstring CEditUI::displayText() const {
    // One asterisk per character keeps the length, so caret indexes fit both the shown and the
    // real text.
    return password_ ? std::wstring(text_.size(), L'*') : text_;
}

std::vector<int> CEditUI::caretOffsets() const {
    // No drawing target is needed, as this canvas only measures.
    Canvas measuring(nullptr, manager_);
    return measuring.CaretOffsets(displayText(), font_);
}

std::size_t CEditUI::indexAt(POINT pt) const {
    const std::vector<int> offsets = caretOffsets();
    const int x = pt.x - textOrigin(offsets);
    std::size_t best = 0;
    // Finds the caret position nearest to the mouse. With offsets 0, 8 and 16, x = 13 gives index
    // 2; at x = 12 the tie stays with index 1. All offsets are tried, so they need not be in
    // ascending order.
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        if (std::abs(offsets[i] - x) < std::abs(offsets[best] - x)) {
            best = i;
        }
    }
    return std::min(best, text_.size());
}

void CEditUI::keepCaretVisible(const std::vector<int>& offsets, int width) {
    if (offsets.empty() || width <= 0) {
        scrollX_ = 0;
        return;
    }
    const int caretX = offsets[std::min(caret_, offsets.size() - 1)];
    const int total = *std::max_element(offsets.begin(), offsets.end());
    // Two pixels are kept for the caret at the right. With a width of 100 and the caret at 150,
    // the scroll becomes 52 and the caret appears at 98.
    if (caretX - scrollX_ > width - 2) {
        scrollX_ = caretX - width + 2;
    } else if (caretX < scrollX_) {
        scrollX_ = caretX;
    }
    // Pulls the text back after deletions, so no more than the caret's room stays empty behind its
    // end; text that fits is not scrolled.
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, total - width + 2));
}

int CEditUI::textOrigin(const std::vector<int>& offsets) const {
    const RECT rc = textRect();
    int origin = rc.left - scrollX_;
    if (IsMirrored() && !offsets.empty()) {
        const int total = *std::max_element(offsets.begin(), offsets.end());
        // A text 40 wide in a box of 100 moves right by 58; a longer one is not moved and only
        // scrolls.
        origin += std::max(0, rc.width() - total - 2);  // room for the caret at the end
    }
    return origin;
}

void CEditUI::DoEvent(TEventUI& event) {
    // The indexes are used directly in erase calls below, so they must lie within the text even if
    // it was replaced since the last event.
    caret_ = std::min(caret_, text_.size());
    anchor_ = std::min(anchor_, text_.size());
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            SetFocus();
            if (IsEnabled()) {
                // Shift+click extends the selection from where it started.
                caret_ = indexAt(event.ptMouse);
                if ((event.wKeyState & MK_SHIFT) == 0) {
                    anchor_ = caret_;
                }
                if (event.Type == UIEVENT_DBLCLICK) {
                    anchor_ = 0;
                    caret_ = text_.size();
                }
                selecting_ = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            if (selecting_) {
                caret_ = indexAt(event.ptMouse);
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            selecting_ = false;
            return;
        case UIEVENT_KILLFOCUS:
            selecting_ = false;
            // Leaves the switch instead of returning, so the base class handles the focus loss as
            // well.
            break;
        default:
            break;
    }
    if (event.Type == UIEVENT_CHAR) {
        const wchar_t c = event.chKey;
        switch (c) {
            case kSelectAll:
                SelectAll();
                return;
            case kCopy:
                Copy();
                return;
            case kCut:
                Cut();
                return;
            case kPaste:
                Paste();
                return;
            default:
                break;
        }
        // Backspace and Return also arrive as characters; they are dropped here because the
        // key-down branch handles them.
        if (c < 0x20 || c == 0x7F) {
            return;
        }
        ReplaceSel(std::wstring(1, c));
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN) {
        const bool hasSelection = GetSelStart() != GetSelEnd();
        // With Shift the caret moves and the selection follows it from its anchor.
        const bool extending = (event.wKeyState & MK_SHIFT) != 0;
        switch (event.chKey) {
            case VK_BACK:
                if (hasSelection) {
                    ReplaceSel(std::wstring());
                } else if (!readOnly_ && IsEnabled() && caret_ > 0) {
                    text_.erase(--caret_, 1);
                    anchor_ = caret_;
                    changed();
                }
                return;
            case VK_DELETE:
                if (hasSelection) {
                    ReplaceSel(std::wstring());
                } else if (!readOnly_ && IsEnabled() && caret_ < text_.size()) {
                    text_.erase(caret_, 1);
                    changed();
                }
                return;
            case VK_LEFT:
                // Without Shift an arrow first collapses the selection to its edge: from [2, 5)
                // Left goes to 2 and Right to 5.
                if (hasSelection && !extending) {
                    caret_ = GetSelStart();
                } else if (caret_ > 0) {
                    --caret_;
                }
                break;
            case VK_RIGHT:
                if (hasSelection && !extending) {
                    caret_ = GetSelEnd();
                } else {
                    caret_ = std::min(caret_ + 1, text_.size());
                }
                break;
            case VK_HOME:
                caret_ = 0;
                break;
            case VK_END:
                caret_ = text_.size();
                break;
            case VK_RETURN:
                notify(DUI_MSGTYPE_RETURN);
                return;
            default:
                return;
        }
        // Without Shift the anchor joins the caret, which ends the selection.
        if (!extending) {
            anchor_ = caret_;
        }
        Invalidate();
        return;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == L"password") {
        password_ = ParseBool(value);
    } else if (name == L"maxchar") {
        SetMaxChar(ParseInt(value));
    }
    // Every name is passed on, including those handled above.
    CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintText(Canvas& canvas) {
    const RECT rc = textRect();
    if (rc.empty()) {
        return;
    }
    const std::wstring shown = displayText();
    const std::vector<int> offsets = canvas.CaretOffsets(shown, font_);
    // Must come before textOrigin, which reads the scroll position corrected here.
    keepCaretVisible(offsets, rc.width());
    const int origin = textOrigin(offsets);
    const int lineHeight = canvas.LineHeight(font_);
    const int lineTop = rc.top + (rc.height() - lineHeight) / 2;
    canvas.PushClip(rc);
    const bool focused = IsFocused() && IsEnabled();
    if (focused && GetSelStart() != GetSelEnd() && !offsets.empty()) {
        // The offsets may run backwards, so the rectangle below orders its two edges itself.
        const int a = offsets[std::min(GetSelStart(), offsets.size() - 1)];
        const int b = offsets[std::min(GetSelEnd(), offsets.size() - 1)];
        canvas.FillRect(
            RECT{origin + std::min(a, b), lineTop, origin + std::max(a, b), lineTop + lineHeight},
            kSelectionColor);
    }
    if (!shown.empty()) {
        // Drawn whole from its scrolled origin, clipped to the box.
        const int total = *std::max_element(offsets.begin(), offsets.end());
        // Placed here, so drawn as the carets were measured, whatever the window's direction.
        canvas.DrawText(RECT{origin, rc.top, origin + std::max(total + 4, rc.width()), rc.bottom},
                        shown, font_, currentTextColor(),
                        DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOMIRROR);
    }
    if (focused && !readOnly_ && !offsets.empty()) {
        const double x = origin + offsets[std::min(caret_, offsets.size() - 1)] + 0.5;
        // A fully transparent text colour would hide the caret, so black stands in.
        const std::uint32_t color =
            (currentTextColor() >> 24) != 0 ? currentTextColor() : 0xFF000000;
        Pen pen;
        pen.color = color;
        canvas.DrawLine(PointF{x, static_cast<double>(lineTop)},
                        PointF{x, static_cast<double>(lineTop + lineHeight)}, pen);
    }
    canvas.PopClip();
}

void CEditUI::PaintBorder(Canvas& canvas) {
    const std::uint32_t focusColor = ParseColor(GetAttribute(L"focusbordercolor"));
    // A focus colour with zero opacity counts as not set, and the normal border is drawn.
    if (IsFocused() && (focusColor >> 24) != 0 && borderSize_ > 0) {
        canvas.DrawBorder(pos_, borderSize_, focusColor, borderRound_);
        return;
    }
    CLabelUI::PaintBorder(canvas);
}

}  // namespace ui
