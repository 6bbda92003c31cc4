// Image attributes and image bytes from outside: the attribute parser keeps its values in
// range, and the decoder turns anything into an image of bounded size or no image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Text.h"
#include "platform/ui/ImageAttribute.h"
#include "platform/ui/ImageCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ui::ImageAttribute attribute = ui::ParseImageAttribute(platform::Utf8ToWide(bytes));
    if (attribute.fade < 0 || attribute.fade > 255 || attribute.corner.left < 0 ||
        attribute.corner.top < 0 || attribute.corner.right < 0 || attribute.corner.bottom < 0) {
        std::abort();
    }
    const auto image = ui::ImageCache::Decode(bytes);
    if (image != nullptr && (image->Width() <= 0 || image->Height() <= 0 ||
                             image->Width() > ui::ImageCache::kMaxDimension ||
                             image->Height() > ui::ImageCache::kMaxDimension)) {
        std::abort();
    }
    return 0;
}
