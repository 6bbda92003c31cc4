// The update service's reply as the configuration record reads it: the <Downloader> element
// taken out of the body as the query does, parsed and merged, and the package URLs it yields
// classified.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/CConfigure/CConfigure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CConfigure config;
    if (config.takeDownloadInfoReply(std::string_view(reinterpret_cast<const char*>(data), size)) ==
            1 &&
        config.parseDownloadInfoXml() == 1) {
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
