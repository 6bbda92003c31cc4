/*
 * Draws on two sources: uname for the hardware name and word size, and os-release files for the
 * readable system name. Nothing is cached, so each call asks the system again. Failures show up as
 * a fallback or an empty string.
 */
#include "platform/OsInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <vector>

#include "platform/Text.h"

namespace platform {
namespace {

// KEY=value lines; values may be quoted with " or ' and use backslash escapes inside quotes.
std::map<std::string, std::string> readOsRelease(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = TrimBlanks(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
            value.back() == value[0]) {
            std::string unquoted;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                // A backslash is dropped and the character after it kept, so "a\"b" yields a"b.
                // One directly before the closing quote has nothing to escape and stays.
                if (value[i] == '\\' && i + 2 < value.size()) {
                    ++i;
                }
                unquoted.push_back(value[i]);
            }
            value = unquoted;
        }
        // When a key appears twice, emplace keeps the first value.
        values.emplace(line.substr(0, equals), value);
    }
    return values;
}

}  // namespace

bool IsOs64Bit() {
    utsname name{};
    if (::uname(&name) != 0) {
        // Without an answer from uname, the pointer size of this build has to stand in.
        return sizeof(void*) == 8;
    }
    const std::string machine = name.machine;
    // The name s390x is tested separately because it is a 64-bit machine without "64" in its name.
    return machine.find("64") != std::string::npos || machine == "s390x";
}

std::string MachineName() {
    utsname name{};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

std::string OsReleaseName(const std::string& path) {
    for (const std::string& candidate :
         path.empty() ? std::vector<std::string>{"/etc/os-release", "/usr/lib/os-release"}
                      : std::vector<std::string>{path}) {
        auto values = readOsRelease(candidate);
        // The lookup adds a missing key as an empty string, so missing and empty values count
        // alike. A file that cannot be opened gives an empty map, and the next candidate is tried.
        if (!values["PRETTY_NAME"].empty()) {
            return values["PRETTY_NAME"];
        }
        if (!values["NAME"].empty()) {
            // NAME "Foo" with VERSION "9" gives "Foo 9"; without a version it is just "Foo".
            return values["VERSION"].empty() ? values["NAME"]
                                             : values["NAME"] + " " + values["VERSION"];
        }
    }
    return {};
}

}  // namespace platform
