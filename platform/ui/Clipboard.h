// The text clipboard that edit boxes copy to and paste from. The process starts with a
// clipboard of its own (headless runs and tests); a window backend installs the desktop's.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ui {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // The text on the clipboard; nullopt when it holds none.
    virtual std::optional<std::wstring> GetText() = 0;
    virtual void SetText(const std::wstring& text) = 0;
};

// The clipboard in use (UI thread); a window backend's bundle (Backend.h) brings its own.
IClipboard& Clipboard();

}  // namespace ui
