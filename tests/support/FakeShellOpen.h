// A desktop that records what the program asks it to open instead of opening it. Installed for
// the whole process while alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ShellOpen.h"

namespace bltest {

class FakeShellOpen : public platform::ShellOpen {
public:
    FakeShellOpen() { platform::SetShellOpenForTesting(this); }
    ~FakeShellOpen() override { platform::SetShellOpenForTesting(nullptr); }

    // Follows the real rule: only web URLs are opened. Every request is kept, refused or not.
    bool OpenUrl(const std::string& url) override {
        std::lock_guard<std::mutex> guard(lock_);
        requestedUrls_.push_back(url);
        if (!platform::IsWebUrl(url)) {
            return false;
        }
        openedUrls_.push_back(url);
        return true;
    }
    bool ShowInFileManager(const std::string& path) override {
        std::lock_guard<std::mutex> guard(lock_);
        shownFiles_.push_back(path);
        return true;
    }

    std::vector<std::string> openedUrls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return openedUrls_;
    }
    std::vector<std::string> requestedUrls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requestedUrls_;
    }
    std::vector<std::string> shownFiles() const {
        std::lock_guard<std::mutex> guard(lock_);
        return shownFiles_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> requestedUrls_;
    std::vector<std::string> openedUrls_;
    std::vector<std::string> shownFiles_;
};

}  // namespace bltest
