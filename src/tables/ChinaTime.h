// The time of day in the fixed zone of usage reports: UTC+8, with no daylight saving.
#pragma once

#include <ctime>
#include <string>

// "%04d-%02d-%02d %02d:%02d:%02d" of the instant `utc` in UTC+8.
std::string chinaTimeTextAt(std::time_t utc);

// chinaTimeTextAt of the current time.
std::string getChinaTimeText();
