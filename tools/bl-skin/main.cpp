// bl-skin SKIN_DIR INPUT OUTPUT: re-skins a built downloader without recompiling it. OUTPUT is
// INPUT (less any skin appended to it before) followed by a zip of SKIN_DIR; the downloader
// prefers an appended skin to the one linked in. OUTPUT is written whole or not at all and
// keeps INPUT's permissions. A product file that names no publisher (Publisher_key_sha256) is
// packed with a warning, since that downloader runs a package from any signer under the trusted
// roots; one whose row is not a list of key digests is refused, since that downloader would
// refuse every package.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/PublisherPin.h"
#include "platform/Resources.h"
#include "platform/ZipArchive.h"
#include "platform/ZipWriter.h"
#include "src/CConfigure/ProductFileText.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "bl-skin: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bl-skin SKIN_DIR INPUT OUTPUT\n");
        return 1;
    }
    const std::string skinDir = argv[1];
    const std::string input = argv[2];
    const std::string output = argv[3];

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        return fail("cannot read " + input);
    }
    const std::string program((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (platform::FindAppendedZipStart(program) == std::optional<std::size_t>(0)) {
        return fail(input + " is a zip archive, not a program");
    }

    std::string error;
    std::optional<platform::ZipItems> items = platform::CollectFolder(skinDir, &error);
    if (!items) {
        return fail(error);
    }
    std::erase_if(*items, [](const auto& item) { return item.first == "CMakeLists.txt"; });
    if (items->empty()) {
        return fail(skinDir + " holds no files");
    }
    const std::optional<std::string> zip = platform::BuildZip(*items, &error);
    if (!zip || platform::ZipArchive::OpenFromMemory(*zip, &error) == nullptr) {
        return fail("cannot build the skin archive: " + error);
    }
    const std::optional<std::string> productFile = ProductFileText::FromSkinArchive(*zip);
    const std::string publishers =
        productFile ? ProductFileText::Row(*productFile, "Publisher_key_sha256").value_or("")
                    : std::string();
    const platform::PublisherPin pin = platform::PublisherPin::Parse(publishers);
    if (!pin.isValid()) {
        return fail(
            "Publisher_key_sha256 of the product file is not a list of SHA-256 key "
            "digests (" +
            pin.error() + "): the downloader would refuse every package");
    }
    if (pin.acceptsAnySigner()) {
        std::fprintf(stderr,
                     "bl-skin: warning: the product file names no publisher "
                     "(Publisher_key_sha256): the downloader runs a package signed by anyone "
                     "whose certificate chains to a trusted root\n");
    }

    const std::string packed = platform::ReplaceAppendedZip(program, *zip);
    const std::string temporary = output + ".bl-skin.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(packed.data(), static_cast<std::streamsize>(packed.size())) ||
            !out.flush()) {
            std::remove(temporary.c_str());
            return fail("cannot write " + temporary);
        }
    }
    struct stat inputStat {};
    if (stat(input.c_str(), &inputStat) == 0) {
        chmod(temporary.c_str(), inputStat.st_mode & 07777);
    }
    std::error_code code;
    std::filesystem::rename(temporary, output, code);
    if (code) {
        std::remove(temporary.c_str());
        return fail("cannot replace " + output + ": " + code.message());
    }
    std::printf("bl-skin: %s = %zu program bytes + %zu skin bytes (%zu files)\n", output.c_str(),
                packed.size() - zip->size(), zip->size(), items->size());
    return 0;
}
