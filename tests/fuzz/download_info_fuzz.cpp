// The update service's reply as the configuration record reads it: the <Downloader> element cut
// out of any body, parsed and merged, and the package URLs it yields classified.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "src/CConfigure/CConfigure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    CConfigure config;
    size_t open = reply.find("<Downloader>");
    size_t close = open == std::string::npos ? open : reply.find("</Downloader>", open + 12);
    std::string element =
        close == std::string::npos ? reply : reply.substr(open, close + 13 - open);
    config.downloadInfoXml = std::make_unique<char[]>(element.size() + 1);
    std::memcpy(config.downloadInfoXml.get(), element.data(), element.size());
    if (config.parseDownloadInfoXml() == 1) {
        if (config.Software_name.size() > 259)
            __builtin_trap();
        for (const std::wstring& url : config.downloadUrls) {
            if (url.find(L'\r') != std::wstring::npos && url == config.Download_url) {
                __builtin_trap();
            }
            config.getCdnKind(url);
        }
    }
    config.getCdnKind(config.Download_url);
    return 0;
}
