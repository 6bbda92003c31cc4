/*
 * Wraps the reentrant C conversions, which fill a local structure instead of the static one shared
 * by localtime and gmtime, and turns their null result into an empty optional.
 */
#include "platform/CalendarTime.h"

#include <time.h>

namespace platform {

std::optional<std::tm> LocalCalendarTime(std::time_t moment) {
    std::tm fields{};
    if (::localtime_r(&moment, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::tm> UtcCalendarTime(std::time_t moment) {
    std::tm fields{};
    if (::gmtime_r(&moment, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace platform
