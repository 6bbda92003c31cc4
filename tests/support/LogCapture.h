// Collects the messages of the diagnostic log while it is alive, for assertions on exact lines.
#pragma once

#include <string>
#include <vector>

namespace bltest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message logged since construction (without the line's date and thread prefix).
    std::vector<std::string> messages() const;
    // How many messages start with `prefix`.
    int countStartingWith(const std::string& prefix) const;
};

}  // namespace bltest
