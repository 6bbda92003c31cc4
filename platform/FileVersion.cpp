#include "platform/FileVersion.h"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#ifndef BL_FILE_VERSION
#error "BL_FILE_VERSION must be defined by the build"
#endif

namespace platform {
namespace {

// The stamp linked into every executable that uses this file: marker, version, terminator.
__attribute__((used)) const char kStamp[] =
    "\x01"
    "BL-FILE-VERSION:" BL_FILE_VERSION "\x01";

// The marker is put together at run time so that the text searched for appears in the binary
// only inside the stamp.
std::string marker() {
    return std::string("\x01") + "BL-FILE-" + "VERSION:";
}

// "a.b.c.d" with numbers of 0..65535, as a version resource holds them; else empty.
std::string parseVersion(std::string_view text) {
    unsigned parts[4] = {};
    size_t position = 0;
    for (int i = 0; i < 4; ++i) {
        size_t digits = 0;
        unsigned value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
               digits < 5) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || value > 65535) {
            return {};
        }
        parts[i] = value;
        const char expected = i < 3 ? '.' : '\x01';
        if (position >= text.size() || text[position] != expected) {
            return {};
        }
        ++position;
    }
    char out[32];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return out;
}

}  // namespace

std::string OwnFileVersion() {
    return parseVersion(std::string_view(kStamp).substr(marker().size()));
}

std::string FileVersionOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string wanted = marker();
    // Small pieces: the whole file passes through, and a large buffer would only raise the peak
    // memory of every program that asks.
    constexpr size_t kChunk = 64 << 10;
    constexpr size_t kTail = 64;  // enough for the marker and a version after it
    std::string window;
    std::vector<char> buffer(kChunk);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        window.append(buffer.data(), static_cast<size_t>(in.gcount()));
        size_t found = 0;
        while ((found = window.find(wanted, found)) != std::string::npos) {
            const std::string version =
                parseVersion(std::string_view(window).substr(found + wanted.size()));
            if (!version.empty()) {
                return version;
            }
            if (window.size() - found < wanted.size() + kTail && in) {
                break;  // the rest may come with the next chunk
            }
            ++found;
        }
        if (window.size() > kTail + wanted.size()) {
            window.erase(0, window.size() - (kTail + wanted.size()));
        }
    }
    return {};
}

}  // namespace platform
