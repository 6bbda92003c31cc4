// The settings file bl_downloader.cfg beside the executable, read the way every program of the
// build reads it: the [Settings] switches and each [Services] value, and the INI rules beneath.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/ExecutablePath.h"
#include "platform/IniFile.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"

namespace {

// The settings file of a stand-in executable in a folder of its own, never the one beside the
// fuzz binaries (other targets and tests run from there).
const std::string& settingsPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/settings_file_fuzz.XXXXXX";
        const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
        platform::SetExecutablePathForTesting(dir + "/bl-downloader");
        return LocalSettingsPath();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::ofstream(settingsPath(), std::ios::binary | std::ios::trunc) << text;

    isTestEnv();
    isReplacePackage();
    isAutoRun();
    isFullLog();
    isSkipLimit();
    std::istringstream keys(ServiceSettings::KnownKeys());
    for (std::string key; keys >> key;) {
        const std::string value = ServiceSettings::Get(key);
        if (value.size() > size && value != ServiceSettings::Default(key)) {
            __builtin_trap();  // a value from the file cannot be longer than the file
        }
    }

    const platform::IniFile file = platform::IniFile::Parse(text);
    for (const auto& [key, value] : file.section("Services")) {
        // The first occurrence wins: a section's first entry of a key is what value() finds.
        const auto found = file.value("Services", key);
        if (!found) {
            __builtin_trap();
        }
        file.intValue("Services", key, -1);
    }
    return 0;
}
