// bl-skinart SKIN_DIR [--list]: draws every picture of the shipped skin into SKIN_DIR (the
// repository's skin/ folder), replacing the files that are there. The output depends only on
// this program and the Cairo build, so re-running it leaves an unchanged skin unchanged.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/bl-skinart/SkinPictures.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--list")) {
        std::fprintf(stderr, "usage: bl-skinart SKIN_DIR [--list]\n");
        return 1;
    }
    const std::filesystem::path skinDir = argv[1];
    const bool listOnly = argc == 3;
    int failures = 0;
    for (const skinart::SkinPicture& picture : skinart::AllSkinPictures()) {
        if (listOnly) {
            std::printf("%s %dx%d\n", picture.file.c_str(), picture.width, picture.height);
            continue;
        }
        const std::filesystem::path target = skinDir / picture.file;
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        skinart::ArtCanvas canvas(picture.width, picture.height);
        picture.paint(canvas);
        if (!canvas.WritePng(target)) {
            std::fprintf(stderr, "bl-skinart: cannot write %s\n", target.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 2;
}
