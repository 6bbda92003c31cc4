/*
 * Turns an instant into date and time text eight hours ahead of UTC.
 */
#include "src/tables/ChinaTime.h"

#include <cstdio>
#include <optional>

#include "platform/CalendarTime.h"

namespace {
constexpr std::time_t kOffsetSeconds = 8 * 60 * 60;
}  // namespace

std::string chinaTimeTextAt(std::time_t utc) {
    // Shifting before the split makes the UTC fields read as UTC+8: utc 0 gives "1970-01-01
    // 08:00:00".
    const std::time_t shifted = utc + kOffsetSeconds;
    const std::optional<std::tm> parts = platform::UtcCalendarTime(shifted);
    // An instant that has no calendar form gives an empty text.
    if (!parts) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts->tm_year + 1900,
                  parts->tm_mon + 1, parts->tm_mday, parts->tm_hour, parts->tm_min, parts->tm_sec);
    return text;
}

std::string getChinaTimeText() {
    return chinaTimeTextAt(std::time(nullptr));
}
