// A private X server (Xvfb) for tests of real windows: started on a free display number that the
// server picks itself (-displayfd), stopped at the end of scope. Header only: the tests that use
// it link X11 themselves.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bltest {

class VirtualDisplay {
public:
    // True when an Xvfb executable is on the PATH.
    static bool Available() { return !findXvfb().empty(); }

    VirtualDisplay(int width = 1280, int height = 1024) {
        const std::string xvfb = findXvfb();
        int fds[2];
        if (xvfb.empty() || pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            // The write end stays open in the server; it writes the display number there.
            fcntl(fds[1], F_SETFD, 0);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        // The server answers once it accepts connections; 30 s covers a loaded machine.
        while (pid_ > 0 && poll(&ready, 1, 30000) == 1) {
            char ch = 0;
            if (read(fds[0], &ch, 1) != 1 || ch == '\n') {
                break;
            }
            number.push_back(ch);
        }
        close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }

    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    static std::string findXvfb() {
        const char* path = std::getenv("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = folders.find(':', start);
            const std::string folder =
                folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string candidate = (folder.empty() ? "." : folder) + "/Xvfb";
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return {};
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace bltest
