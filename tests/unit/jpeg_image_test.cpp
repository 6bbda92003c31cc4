// JPEG banner pictures in the image cache: decoded with their colours, refused beyond the size
// limit before any pixel is read, and broken files are "no image", never a crash.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/ui/ImageCache.h"

namespace {

std::string RedJpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[x * 3] = 220;
        row[x * 3 + 1] = 20;
        row[x * 3 + 2] = 20;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// The JPEG with the frame header's height and width replaced.
std::string WithFrameSize(std::string jpeg, int width, int height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xff &&
            static_cast<unsigned char>(jpeg[i + 1]) == 0xc0) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xff);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xff);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

TEST(JpegImages, DecodeWithTheirSizeAndColours) {
    const auto image = ui::ImageCache::Decode(RedJpeg(40, 20));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 40);
    EXPECT_EQ(image->Height(), 20);
    cairo_surface_t* surface = image->Surface();
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(
        pixels + 10 * cairo_image_surface_get_stride(surface) + 20 * 4);
    EXPECT_GT((pixel >> 16) & 0xff, 180u);
    EXPECT_LT((pixel >> 8) & 0xff, 60u);
    EXPECT_LT(pixel & 0xff, 60u);
}

TEST(JpegImages, OversizedBrokenOrTruncatedFilesAreNoImage) {
    const std::string jpeg = RedJpeg(40, 20);
    const int over = ui::ImageCache::kMaxDimension + 1;
    EXPECT_EQ(ui::ImageCache::Decode(WithFrameSize(jpeg, over, 20)), nullptr);
    EXPECT_EQ(ui::ImageCache::Decode(WithFrameSize(jpeg, 40, over)), nullptr);
    EXPECT_EQ(ui::ImageCache::Decode(WithFrameSize(jpeg, 0, 20)), nullptr);
    EXPECT_EQ(ui::ImageCache::Decode(std::string("\xff\xd8\xff garbage", 11)), nullptr);
    EXPECT_EQ(ui::ImageCache::Decode(jpeg.substr(0, 3)), nullptr);
    // A file cut short may decode with its missing rows filled in; it must not crash.
    (void)ui::ImageCache::Decode(jpeg.substr(0, jpeg.size() / 2));
}

}  // namespace
