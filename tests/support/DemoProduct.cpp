/*
 * Stands in for a product by writing a shell script that sends one line about its own start into a
 * FIFO. The constructor opens the read end before any start, so a script that runs later finds a
 * reader and its write does not block. waitForStart then polls that descriptor until a full line
 * has arrived or the time is up, and splits the line into the report.
 */
#include "tests/support/DemoProduct.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bltest {

DemoProduct::DemoProduct(const std::string& executablePath, const std::string& fifoPath)
    : path_(executablePath), fifo_(fifoPath) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    {
        // The inner scope closes the stream, so the script is complete on disk before it can be
        // run.
        std::ofstream script(path_, std::ios::trunc);
        script << "#!/bin/sh\n"
               << "printf '%s|%s|%s|%s\\n' \"$(id -u)\" \"$(pwd)\" \"$HOME\" \"$*\" > '" << fifo_
               << "'\n";
    }
    ::chmod(path_.c_str(), 0755);
    ::unlink(fifo_.c_str());
    // The old FIFO is unlinked first because mkfifo fails on an existing path. The umask trims
    // this mode, for example 022 gives 0644, so a chmod follows.
    if (::mkfifo(fifo_.c_str(), 0666) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    ::chmod(fifo_.c_str(), 0666);
    // Opened without blocking so that a start that never comes cannot hang the test.
    readFd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

DemoProduct::~DemoProduct() {
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
    ::unlink(fifo_.c_str());
}

std::optional<DemoProductReport> DemoProduct::waitForStart(int timeoutMs) {
    if (readFd_ < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // Recomputed on each pass, so interrupted polls and partial reads do not extend the total
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd watch{readFd_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 && (watch.revents & POLLHUP) != 0 && text.empty()) {
            // A writer came and went without a line; keep waiting for the next one.
            ::close(readFd_);
            readFd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    // Only the last field is read without a separator, so "0|/srv|/root|-q a|b" gives the
    // arguments "-q a|b".
    std::istringstream line(text.substr(0, text.find('\n')));
    DemoProductReport report;
    std::getline(line, report.uid, '|');
    std::getline(line, report.workingDir, '|');
    std::getline(line, report.home, '|');
    std::getline(line, report.arguments);
    return report;
}

void OpenFoldersToEveryone(const std::string& path) {
    for (std::filesystem::path folder(path); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        struct stat info {};
        // Adds read and search for group and others and keeps the other bits, so 0700 becomes
        // 0755. A path that is itself a file is passed over.
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            ::chmod(folder.c_str(), (info.st_mode & 07777) | 0055);
        }
    }
}

}  // namespace bltest
