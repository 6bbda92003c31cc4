// The skin archive linked into the program, read by the toolkit as the downloader reads it.
// Header only: the tests that use it link the toolkit.
#pragma once

#include "platform/Resources.h"
#include "platform/ui/CPaintManagerUI.h"

namespace bltest {

// False when the program has no skin archive or the toolkit cannot open it.
inline bool UseEmbeddedSkin() {
    const auto zip =
        platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
    if (!zip.has_value()) {
        return false;
    }
    ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
    return ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
}

}  // namespace bltest
