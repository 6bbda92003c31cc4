// A one-line text box: typed characters go in at the caret, Backspace/Delete/arrows/Home/End
// edit as usual, each change sends "textchanged", Return sends "return". A read-only box
// ignores typing; "maxchar" bounds the length.
#pragma once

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

    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    bool readOnly_ = false;
    bool password_ = false;
    int maxChar_ = 255;
    std::size_t caret_ = 0;
};

}  // namespace ui
