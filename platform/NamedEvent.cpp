/*
 * Keeps flags that threads can wait on, each guarded by its own mutex and condition variable.
 * Create finds or adds a name under the registry lock. After that, callers work on the shared
 * event directly and the registry plays no part.
 */
#include "platform/NamedEvent.h"

#include <map>

namespace platform {
namespace {

std::mutex gRegistryLock;

// Weak entries: the name stays bound to the event while someone holds it.
std::map<std::string, std::weak_ptr<NamedEvent>>& registry() {
    static auto* events = new std::map<std::string, std::weak_ptr<NamedEvent>>();
    return *events;
}

}  // namespace

std::shared_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool initiallySignalled) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto& events = registry();
    if (auto found = events.find(name); found != events.end()) {
        if (auto alive = found->second.lock()) {
            return alive;
        }
    }
    auto created = std::make_shared<NamedEvent>(initiallySignalled);
    // An unnamed event is never registered, so each call with an empty name yields a separate one.
    if (!name.empty()) {
        events[name] = created;
    }
    return created;
}

void NamedEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void NamedEvent::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return signalled_; });
}

bool NamedEvent::WaitAndReset(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The mutex is held again when the wait ends, so no second waiter can see the flag before it
    // is cleared below.
    if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

}  // namespace platform
