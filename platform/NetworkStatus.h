// Whether the machine has a network connection: some interface other than loopback is up and
// running. The download front end ends a download when this turns false. Tests replace it.
#pragma once

namespace platform {

class NetworkStatus {
public:
    virtual ~NetworkStatus() = default;
    virtual bool IsNetworkAlive() const = 0;
};

// The answer of the status in use (the system's interfaces unless a test replaced it).
bool IsNetworkAlive();

// Replaces the status for the whole process; null restores the system's. It must outlive its use.
void SetNetworkStatusForTesting(const NetworkStatus* status);

}  // namespace platform
