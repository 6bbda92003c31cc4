/*
 * Gathers log messages into one process-wide list guarded by a mutex. The constructor empties the
 * list and then registers the callback that fills it; the destructor unregisters it. Because the
 * list is shared, constructing a second LogCapture also discards what an earlier one had gathered.
 */
#include "tests/support/LogCapture.h"

#include <mutex>

#include "platform/Log.h"

namespace bltest {
namespace {

std::mutex gLock;
std::vector<std::string> gMessages;

class CaptureCallback : public el::LogDispatchCallback {
protected:
    void handle(const el::LogDispatchData* data) override {
        std::lock_guard<std::mutex> guard(gLock);
        gMessages.push_back(data->logMessage()->message());
    }
};

constexpr const char* kCallbackId = "bltest.LogCapture";

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gMessages.clear();
    }
    el::Helpers::installLogDispatchCallback<CaptureCallback>(kCallbackId);
}

LogCapture::~LogCapture() {
    el::Helpers::uninstallLogDispatchCallback<CaptureCallback>(kCallbackId);
}

std::vector<std::string> LogCapture::messages() const {
    std::lock_guard<std::mutex> guard(gLock);
    return gMessages;
}

int LogCapture::countStartingWith(const std::string& prefix) const {
    int count = 0;
    for (const std::string& message : messages()) {
        // With start position 0, rfind tests only the beginning of the message, so an empty prefix
        // counts each one.
        if (message.rfind(prefix, 0) == 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace bltest
