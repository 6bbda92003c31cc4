// The content service's banner and privacy replies, and the picture names banners become.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/ContentReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const content::ContentReply reply =
        content::ParseContentReply(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply.accepted) {
        return 0;
    }
    const auto banners = content::BannerEntries(reply.root);
    if (banners.size() > content::kMaxReplyEntries) {
        __builtin_trap();
    }
    for (const content::BannerEntry& banner : banners) {
        const auto name = content::BannerFileName(banner.sort, banner.bannerUrl);
        if (name && !content::IsPlainName(*name)) {
            __builtin_trap();  // a picture never leaves the banner folder
        }
    }
    for (const content::PrivacyEntry& entry : content::PrivacyEntries(reply.root)) {
        if (entry.urls.size() > content::kMaxEntryUrls) {
            __builtin_trap();
        }
    }
    return 0;
}
