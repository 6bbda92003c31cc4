// The statistics side's readers of outside text: geolocation replies, funnel payloads turned
// into collector documents, "galog.json", the proxy file and the kernel's route table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/MachineIdentity.h"
#include "src/usage/GaLogFile.h"
#include "weblog/WebLog.h"

namespace {

// Feeds one fuzz input, unchanged, to each text reader in turn, then through a scratch file to the
// reader that takes a path. Results are dropped, so a run shows only crashes, hangs and sanitizer
// reports. The scratch path is made once per process and reused by later inputs.
const std::string& scratchFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/weblog_replies_fuzz.XXXXXX";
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
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string country, city, ip;
    WebLog::ParseLocationCsv(text, country, city, ip);
    WebLog::BuildReportDocument(text, "uid", "run", "os", 0);
    WebLog::ProxyOfText(text);
    WebLog::EncodeGa4Fragment(text);
    platform::machine_identity::RouteInterface(text, 0x08080808);
    platform::machine_identity::MacOfSysfsAddress(text);
    platform::machine_identity::SerialOfUuid(text);

    // The temporary stream closes at the end of this statement, so the text is flushed before
    // GaLogFile gets the path; trunc drops what an earlier input left.
    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << text;
    const GaLogFile file(scratchFile());
    file.CheckNewToday(UserLogDate{2026, 12, 15});
    file.RecordVersion("2.5.0.1");
    return 0;
}
