// Facts about the operating system.
#pragma once

#include <string>

namespace platform {

// True when the operating system is a 64-bit one (the machine name uname reports, e.g.
// "x86_64" or "aarch64").
bool IsOs64Bit();

// The machine's hardware name as the kernel reports it (e.g. "x86_64", "aarch64"); empty when
// it cannot be asked.
std::string MachineName();

// The system's readable name from an os-release file: PRETTY_NAME, else NAME and VERSION; the
// default files are /etc/os-release, then /usr/lib/os-release. Empty when none names it.
std::string OsReleaseName(const std::string& path = {});

}  // namespace platform
