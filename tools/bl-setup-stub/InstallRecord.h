// The record of one installation, kept beside the uninstaller as unins000.dat (JSON): the
// folder, every entry the setup put into it, the launcher and icon it wrote, and the registry
// keys and values it wrote. The uninstaller removes exactly what is listed here, so it reads
// the record as outside input: every path must have the shape the installer writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bl-setup-stub/SetupManifest.h"

namespace blsetup {

struct InstallRecord {
    struct RegistryKey {
        std::string hive;                 // "HKLM" or "HKCU"
        std::string path;                 // below SOFTWARE\...\CurrentVersion\Uninstall\.
        bool whole = false;               // the whole key is the setup's
        std::vector<std::string> values;  // else the values the setup wrote into it
    };

    std::string name;
    std::string version;
    std::string publisher;
    std::string dir;
    std::vector<SetupEntry> entries;  // type and path of each, in install order
    std::string launcher;             // "" when none was written
    std::string icon;
    std::vector<RegistryKey> keys;

    std::string toJson() const;
    static std::optional<InstallRecord> Parse(const std::string& json, std::string& error);
};

}  // namespace blsetup
