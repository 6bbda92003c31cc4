/*
 * Keeps one process-wide clipboard behind a mutex, creating an in-memory one on first use unless
 * another was installed.
 */
#include "platform/ui/Clipboard.h"

#include <mutex>

#include "platform/ui/BackendPieces.h"

namespace ui {
namespace {

class ProcessClipboard : public IClipboard {
public:
    std::optional<std::wstring> GetText() override {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    void SetText(const std::wstring& text) override {
        std::lock_guard<std::mutex> guard(lock_);
        text_ = text;
    }

private:
    std::mutex lock_;
    std::optional<std::wstring> text_;
};

std::mutex gClipboardLock;
std::unique_ptr<IClipboard> gClipboard;

}  // namespace

// The lock covers only the lookup; the returned reference is valid until SetClipboard replaces the
// object.
IClipboard& Clipboard() {
    std::lock_guard<std::mutex> guard(gClipboardLock);
    if (!gClipboard) {
        gClipboard = std::make_unique<ProcessClipboard>();
    }
    return *gClipboard;
}

// Null drops the current clipboard, so the next Clipboard() call starts an empty one.
void SetClipboard(std::unique_ptr<IClipboard> clipboard) {
    std::lock_guard<std::mutex> guard(gClipboardLock);
    gClipboard = std::move(clipboard);
}

}  // namespace ui
