// A service manager the test sets up, installed for a scope: which services exist, their
// states, and how a stop request is answered. Every call is recorded.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceControl.h"

namespace bltest {

class InstalledFakeServiceControl : public platform::ServiceControl {
public:
    InstalledFakeServiceControl() { platform::SetServiceControlForTesting(this); }
    ~InstalledFakeServiceControl() override { platform::SetServiceControlForTesting(nullptr); }

    bool available = true;
    // Services by name; nullopt: the service exists but its state cannot be read.
    std::map<std::string, std::optional<platform::ServiceState>> services;
    // What a stop request gives; a stop that succeeds leaves the service stopped.
    StopResult stopAnswer = StopResult::Stopped;

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

    bool managerAvailable() override {
        record("open manager");
        return available;
    }
    bool serviceExists(const std::string& name) override {
        record("open " + name);
        return services.count(name) != 0;
    }
    std::optional<platform::ServiceState> queryState(const std::string& name) override {
        record("query " + name);
        const auto found = services.find(name);
        return found == services.end() ? std::nullopt : found->second;
    }
    StopResult stopAndWait(const std::string& name, int timeoutMs) override {
        record("stop " + name + " within " + std::to_string(timeoutMs));
        if (stopAnswer == StopResult::Stopped) {
            services[name] = platform::ServiceState::Stopped;
        } else if (stopAnswer == StopResult::Pending) {
            services[name] = platform::ServiceState::StopPending;
        }
        return stopAnswer;
    }

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

}  // namespace bltest
