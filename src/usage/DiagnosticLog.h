// Set-up of the per-run diagnostic log: the run stamp, the log file's name and place, the
// logger configuration and the startup header lines.
#pragma once

#include <chrono>
#include <string>

class DiagnosticLog {
public:
    // Local time as 17 digits: year, month, day, hour, minute, second, milliseconds.
    static std::wstring FormatRunStamp(std::chrono::system_clock::time_point when);
    static std::wstring CurrentRunStamp() {
        return FormatRunStamp(std::chrono::system_clock::now());
    }

    // The package file name with its four-character extension replaced by ".log"
    // ("snapword_kelvo_20261215105431123.exe" -> "snapword_kelvo_20261215105431123.log").
    static std::wstring LogFileName(const std::wstring& packageFileName);

    // The log folder joined with the log file name.
    static std::string LogPath(const std::wstring& folder, const std::wstring& packageFileName);

    // Sends level Info of logger "default" to `logPath` (and to standard output while the echo
    // is on), starting from the library defaults; lines read
    // "<date time>--[Thread](<id>) <message>".
    static void Configure(const std::string& logPath);
    // Whether Configure also writes the lines to standard output (on unless switched off; the
    // program keeps it for its "debug" switch).
    static void SetEchoToStandardOutput(bool echo);

    // What the startup header reports about the program and the machine.
    struct HeaderFacts {
        std::string fileVersion;  // "%d.%d.%d.%d", empty when unknown
        bool is64Bit = false;
        long processId = 0;
        int screenWidth = 0;
        int screenHeight = 0;
        double screenScale = 1.0;
        int downloaderId = 0;
        int siteId = 0;
        int languageId = 0;
    };
    static void WriteHeader(const HeaderFacts& facts);
};
