/*
 * Finds which file an image attribute names and reads a PNG's pixel size from its first 24 bytes,
 * without decoding. GetSkinImageSize chains the two: attribute to file name, file name to bytes,
 * bytes to size, with an empty result at any step ending in nullopt.
 */
#include "platform/ui/ImageInfo.h"

#include <cstdint>

#include "platform/ui/CPaintManagerUI.h"

namespace ui {
namespace {

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    // The bytes 00 00 01 02 give 258. Going through unsigned char keeps bytes from 0x80 up from
    // being sign-extended. The caller must make sure that at + 3 is inside the data.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

std::wstring ImageFileOf(const std::wstring& attribute) {
    const std::size_t key = attribute.find(L"file=");
    if (key == std::wstring::npos) {
        return attribute;
    }
    std::size_t start = key + 5;
    if (start >= attribute.size()) {
        return {};
    }
    const wchar_t quote = attribute[start];
    // The value must be quoted; either quote will do, and the same one has to close it.
    if (quote != L'\'' && quote != L'"') {
        return {};
    }
    ++start;
    const std::size_t end = attribute.find(quote, start);
    return end == std::wstring::npos ? std::wstring() : attribute.substr(start, end - start);
}

std::optional<SIZE> ReadPngSize(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // Eight signature bytes, a four-byte chunk length, the chunk type at 12, then width at 16 and
    // height at 20: 24 bytes cover both reads below.
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    const std::uint32_t width = bigEndian32(bytes, 16);
    const std::uint32_t height = bigEndian32(bytes, 20);
    // The format allows up to 2^31-1; a skin image is far smaller.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return SIZE{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<SIZE> GetSkinImageSize(const std::wstring& attribute) {
    const std::wstring file = ImageFileOf(attribute);
    if (file.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = CPaintManagerUI::LoadResourceFile(file);
    return bytes ? ReadPngSize(*bytes) : std::nullopt;
}

}  // namespace ui
