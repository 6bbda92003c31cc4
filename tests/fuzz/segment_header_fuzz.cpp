// Header lines of a segment response as the download worker checks them: CDN texts and the
// Content-Range total, one line per call, split at line ends like the transfer library does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/NamedMutex.h"
#include "src/engine/CDownloadThread.h"
#include "src/engine/CLibcurlTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::NamedMutex lock("fuzz_segment_header");
    CDownloadThread worker(&lock, nullptr, nullptr);
    CDownloadTask task;
    task.ContentLength = 1048576;
    task.planCdnText = "LAX/HIT";
    worker.doTask(&task);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        size_t taken = HeaderCallback(line.data(), 1, line.size(), &worker);
        if (taken != 0 && taken != line.size())
            __builtin_trap();
        start = end;
    }
    return 0;
}
