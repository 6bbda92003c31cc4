// A wide-area path to a CDN as the packages service plays it: every request waits one round
// trip before its answer starts, and a new connection pays for its handshake as a real network
// does: a request arriving at t1 on a connection opened at t0 is answered at
// max(t1 + rtt, t0 + 2 rtt), so a connection opened early (while the client does something
// else) has its handshake behind it when its first request comes. The opening time of a TLS
// connection is its handshake's start (noteOpened); a connection whose opening was not seen
// (plain HTTP) counts as opened at its first request. A rate cap belongs to the connection, so
// it holds across the many requests a kept-alive connection carries. Connections are told
// apart by the client's address and port. A server link is what the requests that name it share
// (one mirror's uplink): a rate cap over all of them, and a server that dies after so many bytes.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/bl-sim/StopSignal.h"

namespace blsim {

class LinkModel {
public:
    using Clock = std::chrono::steady_clock;

    // The one model of this process (the packages service's connections).
    static LinkModel& Shared();

    // Waits the round trips of this request: until max(now + rtt, opened + 2 rtt). False when
    // the simulator stops meanwhile.
    bool waitForAnswer(const httplib::Request& request, long long roundTripMs, StopSignal& stop);

    // The moment a request arriving `now` on a connection `opened` then is answered, for a
    // round trip of `roundTrip`.
    static Clock::time_point AnswerAt(Clock::time_point now, Clock::time_point opened,
                                      Clock::duration roundTrip);

    // A new connection from `connection` (address:port) starts now: whatever an earlier
    // connection from that port left is forgotten.
    void noteOpened(const std::string& connection);

    // Waits until the connection of `request` may send `bytes` more at `rate` bytes per second,
    // then books them. False when the simulator stops meanwhile.
    bool pace(const std::string& connection, long long bytes, long long rate, StopSignal& stop);

    // Waits until the server link `name` (shared by every request that names it) may send
    // `bytes` more at `rate` bytes per second, then books them. False when the simulator stops
    // meanwhile.
    bool paceLink(const std::string& name, long long bytes, long long rate, StopSignal& stop);
    // Counts `bytes` sent over the server link `name`.
    void noteSent(const std::string& name, long long bytes);
    // Whether the server of link `name` has died: it has sent `dieAfter` bytes (-1: never dies).
    bool dead(const std::string& name, long long dieAfter);

    // Notes the opening of every connection that `context` accepts, at its handshake's start.
    static void NoteTlsOpenings(SSL_CTX* context);

    static std::string ConnectionKey(const httplib::Request& request);
    static std::string ConnectionKey(const std::string& address, int port);

    // Forgets every connection (POST /_sim/reset).
    void clear();

private:
    struct Connection {
        std::optional<Clock::time_point> opened;
        Clock::time_point lastSeen{};
        Clock::time_point linkFreeAt{};
    };
    // A port seen again after this long belongs to a new connection (the server's keep-alive
    // time-out has closed the old one).
    static constexpr std::chrono::seconds kIdleCloses{5};

    struct ServerLink {
        Clock::time_point freeAt{};
        long long sent = 0;
    };

    std::mutex mutex_;
    std::map<std::string, Connection> connections_;
    std::map<std::string, ServerLink> links_;
};

}  // namespace blsim
