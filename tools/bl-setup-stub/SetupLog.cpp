/*
 * Writes a time-stamped log file: open() starts it with a line naming the time zone, line()
 * appends to it and close() adds a last line.
 */
#include "tools/bl-setup-stub/SetupLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace blsetup {

bool SetupLog::open(const std::string& path) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_)
        return false;
    line("Log opened. (Time zone: " + Now("UTC%z", false) + ")");
    return true;
}

void SetupLog::line(const std::string& text) {
    if (out_) {
        out_ << Now() << "   " << text << "\n";
        // Flushing after every line keeps what was logged so far in the file if the program ends
        // abruptly.
        out_.flush();
    }
}

void SetupLog::close() {
    if (out_) {
        line("Log closed.");
        out_.close();
    }
}

std::string SetupLog::Now(const char* format, bool milliseconds) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    std::string result = text;
    if (milliseconds) {
        // Taken from the same clock reading as the seconds, so the two belong together; 7 ms is
        // written as ".007".
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        char part[8];
        std::snprintf(part, sizeof part, ".%03d", static_cast<int>(ms));
        result += part;
    }
    return result;
}

}  // namespace blsetup
