/*
 * Plays network timing and server death by making the calling request wait on a simulated
 * schedule. The timing methods look up the state of a connection or a named link under one mutex,
 * work out a moment, and then sleep with the lock released, so one request's wait does not hold up
 * another's. For TLS, an OpenSSL callback stamps the opening at handshake start. The key it builds
 * from the socket's peer has to equal the one built from the request, or the two would reach
 * different entries.
 */
#include "tools/bl-sim/LinkModel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace blsim {

namespace {

// The peer of a TLS connection as a request names it ("address:port"); empty when unknown.
std::string PeerOf(const SSL* ssl) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return {};
    }
    char address[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &v4->sin_addr, address, sizeof address);
        port = ntohs(v4->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &v6->sin6_addr, address, sizeof address);
        port = ntohs(v6->sin6_port);
    } else {
        return {};
    }
    return LinkModel::ConnectionKey(address, port);
}

// SSL_in_before holds only until the first handshake gets going, so a later start event cannot
// reset the opening time. A peer that cannot be determined leaves no entry, and its connection is
// then treated as one whose opening was not seen.
void OnTlsEvent(const SSL* ssl, int where, int) {
    // TLS 1.3 reports its session tickets as handshakes too: only the first one opens.
    if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_in_before(ssl) == 0) {
        return;
    }
    if (const std::string peer = PeerOf(ssl); !peer.empty()) {
        LinkModel::Shared().noteOpened(peer);
    }
}

}  // namespace

void LinkModel::NoteTlsOpenings(SSL_CTX* context) {
    if (context != nullptr) {
        SSL_CTX_set_info_callback(context, &OnTlsEvent);
    }
}

LinkModel& LinkModel::Shared() {
    static LinkModel model;
    return model;
}

std::string LinkModel::ConnectionKey(const httplib::Request& request) {
    return ConnectionKey(request.remote_addr, request.remote_port);
}

std::string LinkModel::ConnectionKey(const std::string& address, int port) {
    return address + ":" + std::to_string(port);
}

LinkModel::Clock::time_point LinkModel::AnswerAt(Clock::time_point now, Clock::time_point opened,
                                                 Clock::duration roundTrip) {
    // With a 100 ms round trip and an opening at 0, a request at 10 is answered at max(110, 200) =
    // 200, and one at 150 at max(250, 200) = 250.
    return std::max(now + roundTrip, opened + 2 * roundTrip);
}

void LinkModel::noteOpened(const std::string& connection) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Replaces the whole entry; the zero linkFreeAt lies in the past, so the new connection's
    // first bytes need not queue.
    connections_[connection] = Connection{now, now, Clock::time_point{}};
}

bool LinkModel::waitForAnswer(const httplib::Request& request, long long roundTripMs,
                              StopSignal& stop) {
    if (roundTripMs <= 0) {
        return true;
    }
    Clock::time_point answerAt;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        auto [entry, added] = connections_.try_emplace(ConnectionKey(request));
        Connection& link = entry->second;
        if (added || (!link.opened && now - link.lastSeen > kIdleCloses)) {
            link.opened = now;  // its opening was not seen: it opens with this request
        }
        link.lastSeen = now;
        answerAt = AnswerAt(now, *link.opened, std::chrono::milliseconds(roundTripMs));
    }
    // Rounding up keeps the sleep from ending before answerAt: 1.2 ms left becomes 2 ms. Even with
    // nothing left to wait, a stopped simulator yields false.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(answerAt - Clock::now());
    return wait.count() <= 0 ? !stop.stopped() : stop.sleepFor(wait);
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
        // Multiplying before dividing keeps fractions of a second. At 1000 bytes per second, 500
        // bytes on an idle link go at once and book it for 500 ms; the next 500 wait that long and
        // move linkFreeAt to 1000 ms.
        link.linkFreeAt = sendAt + std::chrono::microseconds(bytes * 1000000 / rate);
        link.lastSeen = now;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(sendAt - Clock::now());
    return wait.count() <= 0 ? !stop.stopped() : stop.sleepFor(wait);
}

bool LinkModel::paceLink(const std::string& name, long long bytes, long long rate,
                         StopSignal& stop) {
    if (rate <= 0 || name.empty()) {
        return true;
    }
    Clock::time_point sendAt;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        ServerLink& link = links_[name];
        sendAt = std::max(link.freeAt, now);
        // Booked under the lock, so concurrent requests on one link get consecutive slots, not the
        // same one.
        link.freeAt = sendAt + std::chrono::microseconds(bytes * 1000000 / rate);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(sendAt - Clock::now());
    return wait.count() <= 0 ? !stop.stopped() : stop.sleepFor(wait);
}

void LinkModel::noteSent(const std::string& name, long long bytes) {
    if (name.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    links_[name].sent += bytes;
}

bool LinkModel::dead(const std::string& name, long long dieAfter) {
    if (dieAfter < 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // The limit comes from the request while the total belongs to the link: after 5000 bytes the
    // link is dead for a limit of 4000 and alive for 6000. A limit of 0 is dead from the start.
    return links_[name].sent >= dieAfter;
}

void LinkModel::clear() {
    std::lock_guard lock(mutex_);
    connections_.clear();
    links_.clear();
}

}  // namespace blsim
