// A one-line text box: typed characters go in at the caret (replacing a selection),
// Backspace/Delete/arrows/Home/End edit as usual (with Shift they extend the selection, as
// Shift+click does), a press places the caret and a drag selects,
// a double click or Ctrl+A selects all, Ctrl+C/Ctrl+X/Ctrl+V copy, cut and paste through the
// clipboard. Each change sends "textchanged", Return sends "return". A read-only box ignores
// typing; "maxchar" bounds the length. The box scrolls sideways to keep the caret in view; with
// "password" it shows '*' for every character. "focusbordercolor" is its border while focused.
#pragma once

#include <vector>

#include "platform/ui/CLabelUI.h"

namespace ui {

class CEditUI : public CLabelUI {
public:
    CEditUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    void SetText(const std::wstring& text) override;
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly = true) { readOnly_ = readOnly; }
    int GetMaxChar() const { return maxChar_; }
    void SetMaxChar(int maxChar);
    bool IsPasswordMode() const { return password_; }
    std::size_t GetCaret() const { return caret_; }

    // The selection as [start, end); empty when start == end.
    std::size_t GetSelStart() const { return std::min(anchor_, caret_); }
    std::size_t GetSelEnd() const { return std::max(anchor_, caret_); }
    std::wstring GetSelText() const;
    void SetSel(std::size_t start, std::size_t end);
    void SelectAll() { SetSel(0, text_.size()); }
    // Puts text in place of the selection (line breaks and control characters dropped, cut to
    // "maxchar"); false when nothing changed.
    bool ReplaceSel(const std::wstring& text);
    void Copy();
    void Cut();
    void Paste();

    void DoEvent(TEventUI& event) override;
    bool IsTabStop() const override { return IsKeyboardEnabled(); }
    // The caret and the focus border show the focus: no mark around the box.
    std::vector<RECT> FocusMarkAreas() override { return {}; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintText(Canvas& canvas) override;
    void PaintBorder(Canvas& canvas) override;

protected:
    std::wstring displayText() const;
    // Caret positions of the shown text in pixels from its start.
    std::vector<int> caretOffsets() const;
    std::size_t indexAt(POINT pt) const;
    void keepCaretVisible(const std::vector<int>& offsets, int width);
    // Where the text's first caret position lies: the text box's left edge less the scrolled
    // part; a text shorter than the box ends at its right edge in a right-to-left window.
    int textOrigin(const std::vector<int>& offsets) const;
    void changed();

    bool readOnly_ = false;
    bool password_ = false;
    int maxChar_ = 255;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    int scrollX_ = 0;
    bool selecting_ = false;
};

}  // namespace ui
