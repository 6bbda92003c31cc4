// Every picture of the shipped skin, with its file name relative to the skin folder and a
// painter that draws it from fixed shapes (no text, no randomness).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/bl-skinart/ArtCanvas.h"

namespace skinart {

struct SkinPicture {
    std::string file;  // relative to the skin folder, e.g. "skin/anima/1.png"
    int width;
    int height;
    std::function<void(const ArtCanvas&)> paint;
};

std::vector<SkinPicture> AllSkinPictures();

}  // namespace skinart
