// A network status the test switches; InstalledFakeNetworkStatus installs it for a scope.
#pragma once

#include <atomic>

#include "platform/NetworkStatus.h"

namespace bltest {

class InstalledFakeNetworkStatus : public platform::NetworkStatus {
public:
    explicit InstalledFakeNetworkStatus(bool alive = true) : alive_(alive) {
        platform::SetNetworkStatusForTesting(this);
    }
    ~InstalledFakeNetworkStatus() override { platform::SetNetworkStatusForTesting(nullptr); }
    bool IsNetworkAlive() const override { return alive_.load(); }
    void setAlive(bool alive) { alive_ = alive; }

private:
    std::atomic<bool> alive_;
};

}  // namespace bltest
