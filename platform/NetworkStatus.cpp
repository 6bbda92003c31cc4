/*
 * Answers from the system's interface list unless SetNetworkStatusForTesting has installed another
 * status, which IsNetworkAlive then consults instead.
 */
#include "platform/NetworkStatus.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>

namespace platform {
namespace {

class InterfaceNetworkStatus : public NetworkStatus {
public:
    bool IsNetworkAlive() const override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            // Not knowing is no reason to end a download.
            return true;
        }
        bool alive = false;
        for (const ifaddrs* entry = list; entry != nullptr && !alive; entry = entry->ifa_next) {
            const unsigned flags = entry->ifa_flags;
            // One interface must meet all three conditions at once; one that is up but not running
            // does not count.
            alive = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
        }
        freeifaddrs(list);
        return alive;
    }
};

const InterfaceNetworkStatus kSystemStatus;
std::atomic<const NetworkStatus*> gStatus{nullptr};

}  // namespace

bool IsNetworkAlive() {
    // Pairs with the release store in the setter, so a replacement is seen fully built.
    const NetworkStatus* status = gStatus.load(std::memory_order_acquire);
    return status ? status->IsNetworkAlive() : kSystemStatus.IsNetworkAlive();
}

void SetNetworkStatusForTesting(const NetworkStatus* status) {
    gStatus.store(status, std::memory_order_release);
}

}  // namespace platform
