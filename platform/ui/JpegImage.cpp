/*
 * Decodes a JPEG held in memory into a cairo surface, one scanline at a time. DecodeJpeg sets up
 * the libjpeg state and its error handlers, DecodeInto does the work, and DecodeJpeg then releases
 * the state on success and failure alike. A libjpeg error during DecodeInto jumps back to its
 * start, which reports false.
 */
#include "platform/ui/JpegImage.h"

#include <cairo.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace ui {
namespace {

// base has to stay the first member: libjpeg hands back a pointer to it, and OnError casts that to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process.
[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

// The default handler would print the message to stderr.
void Quiet(j_common_ptr) {}

// Everything that must be released on a decoding error lives outside the function that may
// jump, so that no destructor is skipped.
struct DecodeState {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    cairo_surface_t* surface = nullptr;
    std::vector<unsigned char> row;
};

bool DecodeInto(DecodeState& state, std::string_view bytes, int maxDimension) {
    jpeg_decompress_struct& info = state.info;
    // Returns 0 when first called and 1 after a jump from OnError. It must run before the libjpeg
    // calls below, or the jump would have no valid target.
    if (setjmp(state.errors.jump) != 0) {
        return false;
    }
    // libjpeg reads straight from these bytes, so they must stay alive until decoding ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (info.image_width == 0 || info.image_height == 0 ||
        info.image_width > static_cast<JDIMENSION>(maxDimension) ||
        info.image_height > static_cast<JDIMENSION>(maxDimension)) {
        return false;
    }
    // Set between reading the header, which fills in defaults, and starting, which fixes the
    // output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The row buffer and the pixel loop both count on three bytes per pixel.
    if (info.output_components != 3) {
        return false;
    }
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    state.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(state.surface) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    state.row.resize(static_cast<std::size_t>(width) * 3);
    unsigned char* pixels = cairo_image_surface_get_data(state.surface);
    const int stride = cairo_image_surface_get_stride(state.surface);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {state.row.data()};
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int line = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) {
            return false;
        }
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<std::size_t>(line) * stride);
        for (int x = 0; x < width; ++x) {
            const unsigned char* rgb = &state.row[static_cast<std::size_t>(x) * 3];
            // Packs one native-endian pixel: red 0x10, green 0x20 and blue 0x30 become 0xff102030.
            out[x] = 0xff000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
    jpeg_finish_decompress(&info);
    // Cairo must be told that the pixels were written directly, not through its drawing calls.
    cairo_surface_mark_dirty(state.surface);
    return true;
}

}  // namespace

bool LooksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
           static_cast<unsigned char>(bytes[1]) == 0xd8 &&
           static_cast<unsigned char>(bytes[2]) == 0xff;
}

_cairo_surface* DecodeJpeg(std::string_view bytes, int maxDimension) {
    if (!LooksLikeJpeg(bytes)) {
        return nullptr;
    }
    DecodeState state;
    // Fills in every default handler, so the three replacements have to follow it.
    state.info.err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = OnError;
    state.errors.base.emit_message = Silent;
    state.errors.base.output_message = Quiet;
    jpeg_create_decompress(&state.info);
    const bool decoded = DecodeInto(state, bytes, maxDimension);
    jpeg_destroy_decompress(&state.info);
    if (!decoded) {
        // A surface exists here when decoding failed after its creation, for example in the middle
        // of the scanlines.
        if (state.surface != nullptr) {
            cairo_surface_destroy(state.surface);
        }
        return nullptr;
    }
    return state.surface;
}

}  // namespace ui
