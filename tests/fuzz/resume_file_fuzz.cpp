// The download plan's resume file as a resumed download reads it: read, checked against a
// package of the length the file names (when that is a plausible length) and otherwise replaced
// by a fresh plan. A plan that was taken counts no more bytes than the package has, and written
// out and read again it is taken again with the same bytes done.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/Log.h"
#include "src/engine/CDownloadTaskManager.h"

namespace {

// The length probe answers with the length the plan holds when it is plausible (the file's,
// while it is being checked), else with a small package for the fresh plan.
class FixedLengthPlan : public CDownloadTaskManager {
public:
    explicit FixedLengthPlan(const std::string& resumePath)
        : CDownloadTaskManager("http://127.0.0.1/package.exe", resumePath + ".exe", resumePath) {}

protected:
    int probeHeader(const std::string&, std::string& headerText) override {
        constexpr int64_t kLargest = 64 * kSegmentSize;
        const int64_t length =
            ContentLength > 0 && ContentLength <= kLargest ? ContentLength : 3 * kSegmentSize + 5;
        headerText = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        return 0;
    }
    void pauseAfterFailedProbe() override {}
};

const std::string& scratchFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/resume_file_fuzz.XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) {
            close(fd);
        }
        return std::string(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The plan logs every probe and load; a line per input would slow the fuzzer to a crawl.
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;
    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FixedLengthPlan plan(scratchFile());
    if (plan.loadDownloadTask(false, "") != EC_SUCCESS) {
        return 0;
    }
    const int64_t done = plan.downloadedBytes();
    if (done < 0 || done > plan.ContentLength + 1) {
        __builtin_trap();
    }
    // What saveTaskFile writes, without its two fsyncs per input.
    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << plan.taskFileText();
    FixedLengthPlan again(scratchFile());
    if (again.loadDownloadTask(false, "") != EC_SUCCESS || again.downloadedBytes() != done ||
        again.tasksCount() != plan.tasksCount()) {
        __builtin_trap();
    }
    return 0;
}
