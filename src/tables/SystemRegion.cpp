/*
 * Reads the user's region code from the platform layer, logs it and returns it widened.
 */
#include "src/tables/SystemRegion.h"

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/UserLocale.h"

std::wstring GetSystemRegion() {
    const std::string region = platform::UserRegionCode();
    BL_LOG << " System Region info is : " << region;
    return platform::Widen(region);
}
