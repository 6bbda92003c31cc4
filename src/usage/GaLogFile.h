// "galog.json" in the working folder: the date of the last run that counted as new for the day
// and the tools version recorded by the first funnel report of a run. Other members of the
// object are kept when the file is rewritten; a file that is not a JSON object reads as empty.
#pragma once

#include <string>

#include "src/usage/SingleUserLog.h"

class GaLogFile {
public:
    explicit GaLogFile(std::string path) : path_(std::move(path)) {}

    // The daily check: true (and today stored) unless the file already holds today's date.
    bool CheckNewToday(const UserLogDate& today) const;

    // Stores `version` unless the file already holds it.
    void RecordVersion(const std::string& version) const;

private:
    bool write(const std::string& text) const;

    std::string path_;
};
