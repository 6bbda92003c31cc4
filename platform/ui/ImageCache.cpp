/*
 * Decodes PNG and JPEG bytes into shared surfaces and remembers them by file name. Get takes a
 * local file's size and modification time as its stamp, looks under the lock for an entry with the
 * same stamp, and otherwise loads and decodes unlocked before storing the result. Callers share
 * ownership of an image, so one in use outlives its entry.
 */
#include "platform/ui/ImageCache.h"

#include <cairo.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Text.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/ImageInfo.h"
#include "platform/ui/JpegImage.h"

namespace ui {
namespace {

struct ByteReader {
    std::string_view bytes;
    std::size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // Cairo expects exactly the requested length, so a short remainder is an error. The offset
    // never passes the end, which keeps the unsigned subtraction from wrapping.
    if (reader->bytes.size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> readLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

DecodedImage::DecodedImage(_cairo_surface* surface, int width, int height)
    : surface_(surface), width_(width), height_(height) {}

DecodedImage::~DecodedImage() {
    // The object owns the surface it was given; whoever passed it in must not destroy it.
    cairo_surface_destroy(surface_);
}

ImageCache& ImageCache::Instance() {
    static ImageCache* cache = new ImageCache();  // used until the process ends
    return *cache;
}

std::shared_ptr<const DecodedImage> ImageCache::Decode(std::string_view bytes) {
    if (LooksLikeJpeg(bytes)) {
        cairo_surface_t* surface = DecodeJpeg(bytes, kMaxDimension);
        if (surface == nullptr) {
            return nullptr;
        }
        return std::make_shared<const DecodedImage>(surface, cairo_image_surface_get_width(surface),
                                                    cairo_image_surface_get_height(surface));
    }
    const std::optional<SIZE> size = ReadPngSize(bytes);
    // The header is checked first so that cairo never allocates pixels for an oversized picture.
    if (!size || size->cx > kMaxDimension || size->cy > kMaxDimension) {
        return nullptr;
    }
    ByteReader reader{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // Cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface is released as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<const DecodedImage>(surface, cairo_image_surface_get_width(surface),
                                                cairo_image_surface_get_height(surface));
}

std::shared_ptr<const DecodedImage> ImageCache::Get(const std::wstring& file) {
    if (file.empty()) {
        return nullptr;
    }
    const bool local = file.front() == L'/';
    // Skin files keep these fixed values, so their entries match on every lookup until Clear.
    std::int64_t fileSize = -1;
    std::int64_t modified = 0;
    std::string path;
    if (local) {
        path = platform::Narrow(file);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return nullptr;
        }
        fileSize = static_cast<std::int64_t>(info.st_size);
        // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
        modified =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = entries_.find(file);
        if (found != entries_.end() && found->second.fileSize == fileSize &&
            found->second.modified == modified) {
            // This may be null: a skin file that failed to load or decode is remembered as no
            // image until Clear.
            return found->second.image;
        }
    }
    // Decoding happens outside the lock; two threads may decode the same file once each.
    const std::optional<std::string> bytes =
        local ? readLocalFile(path) : CPaintManagerUI::LoadResourceFile(file);
    std::shared_ptr<const DecodedImage> image = bytes ? Decode(*bytes) : nullptr;
    if (image == nullptr && local) {
        return nullptr;  // may still be written; look again next time
    }
    std::lock_guard<std::mutex> guard(lock_);
    // When two threads decoded the same file, the later store replaces the earlier one; the image
    // already handed out stays valid through its shared pointer.
    entries_[file] = Entry{image, fileSize, modified};
    return image;
}

void ImageCache::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

}  // namespace ui
