// What the toolkit knows of a skin image without drawing it: the file an image attribute names
// ("bar.png" or "file='bar.png' dest='0,0,10,10'") and the pixel size of a PNG.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/UiDefs.h"

namespace ui {

// The file of an image attribute: the value of file='...' when present, else the whole value.
std::wstring ImageFileOf(const std::wstring& attribute);
// Width and height from a PNG header; nullopt for anything that is not a whole PNG header.
std::optional<SIZE> ReadPngSize(std::string_view bytes);
// The size of a skin image (resource lookup as CPaintManagerUI::LoadResourceFile); nullopt when
// it is missing or not a PNG.
std::optional<SIZE> GetSkinImageSize(const std::wstring& attribute);

}  // namespace ui
