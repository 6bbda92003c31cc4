/*
 * Passes a short request between two processes over a Unix stream socket whose path derives from a
 * class name. Listen binds the socket and starts a thread running serve, which reads the request
 * from a same-user client, runs the callback and only then replies. AskToRaise is the client side
 * and returns true only once that reply has arrived. stop, called by the destructor, wakes the
 * thread through a pipe and joins it before releasing the descriptors and the socket file.
 */
#include "platform/UnixSocketHandover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/NamedMutex.h"

namespace platform {
namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kReply[] = "ok\n";
// How long either side waits for the other's few bytes.
constexpr int kExchangeTimeoutMs = 2000;

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL: with Linux's 108-byte sun_path, 107
    // characters fit and 108 are refused. An empty path, which SocketPath gives without a runtime
    // folder, is refused too, so both sides then return false.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until `expected` arrived, the peer closed, or the time-out passed.
bool ReadExactly(int fd, const char* expected) {
    const size_t size = std::strlen(expected);
    std::string got;
    while (got.size() < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kExchangeTimeoutMs) <= 0) {
            return false;
        }
        char buffer[16];
        // Asks for no more than is still due, so got cannot outgrow expected: if "raise\n" arrives
        // as "rai" first, the next read asks for 3 bytes.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
        if (n <= 0) {
            return false;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got == expected;
}

bool WriteAll(int fd, const char* text) {
    const size_t size = std::strlen(text);
    // MSG_NOSIGNAL turns a peer that has already gone into an error return; without it SIGPIPE
    // would by default end the process. A partial send counts as failure.
    return ::send(fd, text, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

}  // namespace

UnixSocketHandover::UnixSocketHandover() = default;

UnixSocketHandover::~UnixSocketHandover() {
    stop();
}

std::string UnixSocketHandover::SocketPath(const std::string& className) {
    const std::string folder = NamedMutex::RuntimeDir();
    if (folder.empty()) {
        return {};
    }
    std::string name;
    for (const char c : className) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        // Each byte outside the plain set becomes one '_', so "My App/1" gives
        // "bl-window-My_App_1.sock".
        name.push_back(plain ? c : '_');
    }
    return folder + "bl-window-" + name + ".sock";
}

bool UnixSocketHandover::AskToRaise(const std::string& className) {
    const int fd = ConnectTo(SocketPath(className));
    if (fd < 0) {
        return false;
    }
    const bool taken = WriteAll(fd, kRequest) && ReadExactly(fd, kReply);
    ::close(fd);
    return taken;
}

bool UnixSocketHandover::Listen(const std::string& className, std::function<void()> raise) {
    if (listenFd_ >= 0) {
        return false;
    }
    const std::string path = SocketPath(className);
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A socket file left by an instance that ended without removing it answers nobody; one
        // that answers belongs to a running instance.
        const bool taken = errno == EADDRINUSE;
        // The probe sends no request, so a running instance just sees it close and does not run
        // its callback.
        const int other = taken ? ConnectTo(path) : -1;
        if (!taken || other >= 0) {
            if (other >= 0) {
                ::close(other);
            }
            ::close(fd);
            return false;
        }
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (::listen(fd, 4) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    listener_ = std::thread([this, raise = std::move(raise)] { serve(raise); });
    return true;
}

void UnixSocketHandover::serve(std::function<void()> raise) {
    for (;;) {
        pollfd ready[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested before accepting, so a stop request wins over a waiting client.
        if (ready[1].revents != 0) {
            return;
        }
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                              peer.uid == ::getuid();
        if (sameUser && ReadExactly(client, kRequest)) {
            // Runs on the listener thread, and the next client waits until it returns. The asker
            // waits 2000 ms for the reply, so a slower callback makes AskToRaise return false
            // although the callback ran.
            raise();
            WriteAll(client, kReply);
        }
        ::close(client);
    }
}

void UnixSocketHandover::stop() {
    // Without a successful Listen there is nothing to release, and a socket file that belongs to
    // another instance is left alone.
    if (listenFd_ < 0) {
        return;
    }
    const char wake = 1;
    if (::write(stopPipe_[1], &wake, 1) < 0) {
        // The listener also ends when the pipe closes below.
    }
    // The join comes before the closes because the thread still polls these descriptors.
    if (listener_.joinable()) {
        listener_.join();
    }
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::unlink(path_.c_str());
    listenFd_ = -1;
}

}  // namespace platform
