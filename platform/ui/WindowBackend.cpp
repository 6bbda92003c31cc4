/*
 * Holds the process's one window backend and makes a headless one on first use if none is set. The
 * lock guards the pointer, not the calls made on the returned backend.
 */
#include "platform/ui/HeadlessBackend.h"

#include "platform/ui/BackendPieces.h"

#include <mutex>

namespace ui {
namespace {

std::mutex gBackendLock;
std::unique_ptr<IWindowBackend> gBackend;

}  // namespace

IWindowBackend& WindowBackend() {
    std::lock_guard<std::mutex> guard(gBackendLock);
    if (!gBackend) {
        gBackend = std::make_unique<HeadlessBackend>();
    }
    return *gBackend;
}

void SetWindowBackend(std::unique_ptr<IWindowBackend> backend) {
    std::lock_guard<std::mutex> guard(gBackendLock);
    // After a null backend, the next WindowBackend() call creates a headless one.
    gBackend = std::move(backend);
}

DisplayInfo GetDisplayInfo() {
    return WindowBackend().Display();
}

RECT GetWorkArea() {
    return WindowBackend().WorkArea();
}

}  // namespace ui
