#include "tools/bl-sim/LinkModel.h"

#include <algorithm>

namespace blsim {

LinkModel& LinkModel::Shared() {
    static LinkModel model;
    return model;
}

std::string LinkModel::ConnectionKey(const httplib::Request& request) {
    return request.remote_addr + ":" + std::to_string(request.remote_port);
}

bool LinkModel::waitForAnswer(const httplib::Request& request, long long roundTripMs,
                              StopSignal& stop) {
    if (roundTripMs <= 0) {
        return true;
    }
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        auto [entry, added] = connections_.try_emplace(ConnectionKey(request));
        fresh = added || now - entry->second.lastSeen > kIdleCloses;
        entry->second.lastSeen = now;
    }
    return stop.sleepFor(std::chrono::milliseconds(fresh ? 2 * roundTripMs : roundTripMs));
}

bool LinkModel::pace(const std::string& connection, long long bytes, long long rate,
                     StopSignal& stop) {
    if (rate <= 0) {
        return true;
    }
    Clock::time_point sendAt;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        Connection& link = connections_[connection];
        // An idle link sends at once; a busy one queues behind what it already carries.
        sendAt = std::max(link.linkFreeAt, now);
        link.linkFreeAt = sendAt + std::chrono::microseconds(bytes * 1000000 / rate);
        link.lastSeen = now;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(sendAt - Clock::now());
    return wait.count() <= 0 ? !stop.stopped() : stop.sleepFor(wait);
}

void LinkModel::clear() {
    std::lock_guard lock(mutex_);
    connections_.clear();
}

}  // namespace blsim
