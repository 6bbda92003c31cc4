/*
 * Turns a command line into a SetupOptions, tests install folders and writes arguments back as one
 * line. Parse only sorts switches from values: it stores a folder exactly as typed, and CheckDir
 * is the separate step that tests and normalises it. Both report failure through the return value
 * together with a message in error.
 */
#include "tools/bl-setup-stub/SetupOptions.h"

#include <cctype>
#include <filesystem>

namespace blsetup {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Equal length plus a full prefix match means equality, so "/LOG=x" does not match "/LOG".
bool EqualsNoCase(const std::string& text, const std::string& other) {
    return text.size() == other.size() && StartsWithNoCase(text, other);
}

}  // namespace

// Starts at 1 because argv[0] is the program. When a switch is repeated the last value wins.
bool SetupOptions::Parse(int argc, char** argv, SetupOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (EqualsNoCase(arg, "/VERYSILENT") || EqualsNoCase(arg, "/SILENT")) {
            options.silent = true;
        } else if (EqualsNoCase(arg, "/SP-") || EqualsNoCase(arg, "/NORESTART") ||
                   EqualsNoCase(arg, "/SUPPRESSMSGBOXES") || EqualsNoCase(arg, "/NOCANCEL")) {
            // Nothing to show, nothing to restart.
        } else if (StartsWithNoCase(arg, "/DIR=")) {
            options.dir = arg.substr(5);
        } else if (StartsWithNoCase(arg, "/LANG=")) {
            options.language = arg.substr(6);
        } else if (StartsWithNoCase(arg, "/LOG=")) {
            options.logPath = arg.substr(5);
        } else if (EqualsNoCase(arg, "/LOG")) {
            options.logPath = "";
        } else if (EqualsNoCase(arg, "/sptrack")) {
            if (i + 1 >= argc) {
                error = "/sptrack needs a value";
                return false;
            }
            // Stepping i here keeps the value from being read as a switch on the next round.
            options.spTrack = argv[++i];
        } else {
            options.ignored.push_back(arg);
        }
    }
    return true;
}

std::string SetupOptions::CheckDir(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "an empty install folder";
        return "";
    }
    // As unsigned char, the bytes of UTF-8 letters (0x80 and up) are not negative and so do not
    // count as control characters.
    for (unsigned char c : dir) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            error = "bad /DIR (a control character, quotation mark or backslash in it): " + dir;
            return "";
        }
    }
    if (dir.front() != '/') {
        error = "bad /DIR (not an absolute path): " + dir;
        return "";
    }
    // Works on the text alone and resolves no links: "/opt/a/../b//" becomes "/opt/b/", and the
    // loop below leaves "/opt/b".
    std::string folder = std::filesystem::path(dir).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Tested after normalising, so "/opt/.." is caught as well as "/".
    if (folder == "/") {
        error = "bad /DIR (the root folder)";
        return "";
    }
    return folder;
}

std::string JoinArguments(int argc, char** argv, int first) {
    std::string line;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!line.empty())
            line += ' ';
        if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
            line += '"' + arg + '"';
        } else {
            line += arg;
        }
    }
    return line;
}

}  // namespace blsetup
