/*
 * Carries an errno from a forked child to its parent over a pipe whose write end vanishes when the
 * exec succeeds.
 */
#include "platform/ExecReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

ExecReport::ExecReport() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        openError_ = errno;
        return;
    }
    readFd_ = ends[0];
    writeFd_ = ends[1];
}

ExecReport::~ExecReport() {
    for (const int fd : {readFd_, writeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void ExecReport::failInChild() const {
    // Saved first, since a failing write would overwrite errno.
    const int error = errno;
    while (::write(writeFd_, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The parent must close its own write end before reading, or the read would never see the end of
// the pipe.
int ExecReport::waitForExec() {
    ::close(writeFd_);
    writeFd_ = -1;
    int error = 0;
    ssize_t got;
    do {
        got = ::read(readFd_, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) {
        return 0;
    }
    return error != 0 ? error : ECHILD;
}

// The pointers refer into the strings themselves, so `texts` must stay alive and unchanged while
// they are used.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace platform
