// A demo product for start tests: an executable script that, when it runs, reports who started
// it, where and with what through a FIFO the test reads. The FIFO and the script are open to
// every user, so a start that drops root to another user can report as well.
#pragma once

#include <optional>
#include <string>

namespace bltest {

struct DemoProductReport {
    std::string uid;
    std::string workingDir;
    std::string home;
    std::string arguments;
};

class DemoProduct {
public:
    // Writes the script to `executablePath` (parent folders created) reporting to `fifoPath`.
    DemoProduct(const std::string& executablePath, const std::string& fifoPath);
    ~DemoProduct();
    DemoProduct(const DemoProduct&) = delete;
    DemoProduct& operator=(const DemoProduct&) = delete;

    const std::string& path() const { return path_; }
    // The report of the next start, or nullopt when none arrives within `timeoutMs`.
    std::optional<DemoProductReport> waitForStart(int timeoutMs = 10000);

private:
    std::string path_;
    std::string fifo_;
    int readFd_ = -1;
};

// Lets every user reach `path` and the folders above it up to the root.
void OpenFoldersToEveryone(const std::string& path);

}  // namespace bltest
