// The kit service's sub-program list, and the names its entries become.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/ContentReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const content::KitReply reply =
        content::ParseKitReply(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply.entries.size() > content::kMaxReplyEntries) {
        __builtin_trap();
    }
    for (const content::KitEntry& entry : reply.entries) {
        const auto name = content::SubProgramFileName(entry.download, entry.version);
        if (name && !content::IsPlainName(*name)) {
            __builtin_trap();  // a package name never leaves its folder
        }
        content::IsRelativeFolder(entry.installDir);
    }
    content::ChannelSymbol(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
