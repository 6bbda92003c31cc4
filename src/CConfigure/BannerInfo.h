// One banner of the running view as the content service describes it; kept by the configuration
// record under its slot number ("sort", 1-based) and read by the banner carousel.
#pragma once

#include <string>

struct BannerInfo {
    std::wstring pictureUrl;
    std::wstring jumpUrl;
    std::wstring prompt;
    // The downloaded picture in the package base folder; empty until it is on disk.
    std::wstring localPath;
    int sort = 0;
};
