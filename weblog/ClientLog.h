// The statistics client's own failure log: "<folder of the executable>/Logs/<name>.log". The
// folder is never created; when the file cannot be opened nothing is written.
#pragma once

#include <string>

namespace weblog {

// Appends "[y/m/d-h:m:s] " and `line` (which carries its own newline).
void AppendClientLog(const std::string& line);

// The file AppendClientLog writes to.
std::string ClientLogPath();

}  // namespace weblog
