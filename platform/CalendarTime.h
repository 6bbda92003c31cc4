// A moment as calendar fields (year, month, day, hour, ...), in the machine's time zone or in
// UTC.
#pragma once

#include <ctime>
#include <optional>

namespace platform {

// In the machine's time zone, with tm_isdst telling whether daylight-saving time is in effect;
// nothing when the moment cannot be converted.
std::optional<std::tm> LocalCalendarTime(std::time_t moment);
// In UTC; nothing when the moment cannot be converted.
std::optional<std::tm> UtcCalendarTime(std::time_t moment);

}  // namespace platform
