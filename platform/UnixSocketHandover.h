// The hand-over over a Unix socket "<runtime dir>/bl-window-<class>.sock" (runtime dir as for
// named mutexes: private to the user). Only processes of the same user are answered.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/InstanceHandover.h"

namespace platform {

class UnixSocketHandover : public IInstanceHandover {
public:
    UnixSocketHandover();
    ~UnixSocketHandover() override;
    UnixSocketHandover(const UnixSocketHandover&) = delete;
    UnixSocketHandover& operator=(const UnixSocketHandover&) = delete;

    bool Listen(const std::string& className, std::function<void()> raise) override;
    bool AskToRaise(const std::string& className) override;

    // The socket path for a class name; empty when there is no usable runtime folder. Characters
    // other than letters, digits, '_', '-' and '.' are replaced, so no name leaves the folder.
    static std::string SocketPath(const std::string& className);

private:
    void serve(std::function<void()> raise);
    void stop();

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string path_;
    std::thread listener_;
};

}  // namespace platform
