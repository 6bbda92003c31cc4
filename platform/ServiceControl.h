// The system's service manager, as far as the installer needs it: does a service exist, is it
// running, stop it. On this system the manager is systemd, driven through `systemctl`; a machine
// without systemd has no manager to open.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class ServiceState {
    Stopped,
    StartPending,
    StopPending,
    Running,
};

class ServiceControl {
public:
    enum class StopResult {
        Stopped,  // the service has stopped
        Refused,  // the manager did not accept the stop
        Pending,  // accepted, but the service had not stopped when the wait ended
    };

    virtual ~ServiceControl() = default;

    // False when no service manager can be reached.
    virtual bool managerAvailable() = 0;
    // False when the manager knows no service of that name.
    virtual bool serviceExists(const std::string& name) = 0;
    // nullopt when the state cannot be read.
    virtual std::optional<ServiceState> queryState(const std::string& name) = 0;
    // Asks the service to stop and waits at most `timeoutMs` for it to have stopped.
    virtual StopResult stopAndWait(const std::string& name, int timeoutMs) = 0;

    // The machine's service manager, or the one set for tests.
    static ServiceControl& Current();
};

// Replaces the manager (the caller keeps ownership); nullptr restores the machine's.
void SetServiceControlForTesting(ServiceControl* control);

// The state named by systemd's ActiveState ("active", "deactivating", ...); nullopt for a text
// it does not know.
std::optional<ServiceState> ServiceStateOfActiveState(const std::string& activeState);

}  // namespace platform
