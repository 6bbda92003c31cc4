// The command line of a setup program and of its uninstaller, as the downloader and an
// uninstall key's UninstallString give it:
//   /VERYSILENT /SP- /NORESTART /DIR=<folder>/ /LANG=<code> /LOG=<path> /sptrack <value>
// Switch names in any case. /SILENT counts as /VERYSILENT (there is no wizard to show); /SP-,
// /NORESTART, /SUPPRESSMSGBOXES and /NOCANCEL are accepted and change nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace blsetup {

struct SetupOptions {
    bool silent = false;
    std::optional<std::string> dir;
    std::string language;
    std::optional<std::string> logPath;  // "" for /LOG without a path
    std::string spTrack = "null";
    std::vector<std::string> ignored;  // unknown switches, logged

    // False with `error` for a switch that lacks its value.
    static bool Parse(int argc, char** argv, SetupOptions& options, std::string& error);

    // The install folder from /DIR without its trailing '/'; "" with `error` when it is not an
    // absolute path of this system.
    static std::string CheckDir(const std::string& dir, std::string& error);
};

// Arguments as one line, each quoted when it holds a blank or is empty.
std::string JoinArguments(int argc, char** argv, int first);

}  // namespace blsetup
