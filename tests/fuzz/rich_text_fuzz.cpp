// Rich text on arbitrary input: parsing, layout and drawing end with the links of the parser
// and areas only for those links, whatever the markup (unbalanced tags, odd colours, huge
// font ids, invalid code points).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Text.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MarkupText.h"
#include "platform/ui/OffscreenImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    const ui::RichText rich = ui::ParseRichText(text);
    const auto links = ui::ParseMarkupLinks(text);
    if (static_cast<std::size_t>(rich.linkCount) != links.size()) {
        std::abort();
    }
    std::size_t covered = 0;
    for (const ui::TextRun& run : rich.runs) {
        if (run.begin != covered || run.end <= run.begin || run.link >= rich.linkCount) {
            std::abort();
        }
        covered = run.end;
    }
    if (covered != rich.utf8.size()) {
        std::abort();
    }
    ui::OffscreenImage image(120, 60);
    ui::Canvas canvas(image.Context(), nullptr);
    ui::Canvas::LinkAreas areas;
    const ui::RECT box{5, 5, 115, 55};
    canvas.DrawMarkupText(box, text, size % 3 == 0 ? 7 : -1, 0xFF000000,
                          size % 2 == 0 ? ui::DT_WORDBREAK | ui::DT_END_ELLIPSIS
                                        : ui::DT_SINGLELINE | ui::DT_CENTER | ui::DT_VCENTER,
                          areas);
    for (const auto& [index, area] : areas) {
        if (index < 0 || index >= rich.linkCount || area.left < box.left ||
            area.right > box.right || area.top < box.top || area.bottom > box.bottom) {
            std::abort();
        }
    }
    canvas.DrawText(box, text, -1, 0xFF000000, ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
    return 0;
}
