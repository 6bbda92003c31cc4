// Decoded images shared by every window and thread of the process. An image is a skin file
// (read through CPaintManagerUI::LoadResourceFile) or, for a name starting with '/', a local
// file such as a banner picture fetched at run time; a local file is decoded again when its
// size or modification time changes. PNG and JPEG are decoded; anything else is "no image".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct _cairo_surface;

namespace ui {

// One decoded image: a premultiplied ARGB surface of the renderer, released with the object.
class DecodedImage {
public:
    DecodedImage(_cairo_surface* surface, int width, int height);
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    _cairo_surface* Surface() const { return surface_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    _cairo_surface* surface_;
    int width_;
    int height_;
};

class ImageCache {
public:
    // The largest width or height decoded; a bigger header is refused before any pixel is read.
    static constexpr int kMaxDimension = 8192;

    static ImageCache& Instance();

    // The decoded image, or nullptr when the file is missing or is not a readable PNG or JPEG.
    std::shared_ptr<const DecodedImage> Get(const std::wstring& file);
    // Forgets every image (the skin changed).
    void Clear();

    // Decodes PNG or JPEG bytes (either side at most kMaxDimension); nullptr for anything else.
    static std::shared_ptr<const DecodedImage> Decode(std::string_view bytes);

private:
    struct Entry {
        std::shared_ptr<const DecodedImage> image;
        std::int64_t fileSize = -1;
        std::int64_t modified = 0;
    };
    std::mutex lock_;
    std::map<std::wstring, Entry> entries_;
};

}  // namespace ui
