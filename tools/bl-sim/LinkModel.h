// A wide-area path to a CDN as the packages service plays it: every request waits one round
// trip before its answer starts, a new connection waits one more (its handshake), and a rate
// cap belongs to the connection, so it holds across the many requests a kept-alive connection
// carries. Connections are told apart by the client's address and port.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "tools/bl-sim/StopSignal.h"

namespace blsim {

class LinkModel {
public:
    using Clock = std::chrono::steady_clock;

    // The one model of this process (the packages service's connections).
    static LinkModel& Shared();

    // Waits the round trips of this request: `roundTripMs`, twice on a new connection. False
    // when the simulator stops meanwhile.
    bool waitForAnswer(const httplib::Request& request, long long roundTripMs, StopSignal& stop);

    // Waits until the connection of `request` may send `bytes` more at `rate` bytes per second,
    // then books them. False when the simulator stops meanwhile.
    bool pace(const std::string& connection, long long bytes, long long rate, StopSignal& stop);

    static std::string ConnectionKey(const httplib::Request& request);

    // Forgets every connection (POST /_sim/reset).
    void clear();

private:
    struct Connection {
        Clock::time_point lastSeen{};
        Clock::time_point linkFreeAt{};
    };
    // A port seen again after this long belongs to a new connection (the server's keep-alive
    // time-out has closed the old one).
    static constexpr std::chrono::seconds kIdleCloses{5};

    std::mutex mutex_;
    std::map<std::string, Connection> connections_;
};

}  // namespace blsim
