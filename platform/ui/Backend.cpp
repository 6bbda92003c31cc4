/*
 * Swaps in a whole set of windowing pieces, parking a native event loop for good before the
 * message loop is pointed at it.
 */
#include "platform/ui/Backend.h"

#include <mutex>
#include <vector>

#include "platform/ui/BackendPieces.h"

namespace ui {

void InstallBackend(BackendBundle bundle) {
    static std::mutex keptLock;
    static std::vector<std::unique_ptr<INativeEventLoop>>* kept =
        new std::vector<std::unique_ptr<INativeEventLoop>>();  // never destroyed (see header)
    // The raw pointer is taken first, because the move into kept empties the bundle's own pointer.
    INativeEventLoop* const eventLoop = bundle.eventLoop.get();
    if (eventLoop != nullptr) {
        std::lock_guard<std::mutex> guard(keptLock);
        kept->push_back(std::move(bundle.eventLoop));
    }
    MessageLoop::Instance().SetNativeEventLoop(eventLoop);
    SetWindowBackend(std::move(bundle.windows));
    SetClipboard(std::move(bundle.clipboard));
    ExchangeFolderPicker(std::move(bundle.folderDialog));
}

}  // namespace ui
