// The setup's log (/LOG=path): time-stamped lines written as they happen, each also kept for
// standard error when the run fails. Without /LOG nothing is written to a file.
#pragma once

#include <fstream>
#include <string>

namespace blsetup {

class SetupLog {
public:
    // Opens (truncates) the log file; false when it cannot be written.
    bool open(const std::string& path);
    void line(const std::string& text);
    void close();

    // "YYYY-MM-DD hh:mm:ss.mmm" (or `format` of strftime) of the local time now.
    static std::string Now(const char* format = "%Y-%m-%d %H:%M:%S", bool milliseconds = true);

private:
    std::ofstream out_;
};

}  // namespace blsetup
