/*
 * Resolves a key in two steps: the settings file's [Services] section when overrides are allowed,
 * then the table compiled into the build. Get loads the file anew at each call, so an edit counts
 * from the next one.
 */
#include "settings/ServiceSettings.h"

#include <mutex>
#include "ServiceDefaults.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "settings/LocalSettings.h"

namespace {

bool isBase64Key(std::string_view key) {
    for (const auto name : service_defaults::kBase64Keys) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ServiceSettings::Default(std::string_view key) {
    for (const auto& [name, value] : service_defaults::kTable) {
        if (name == key) {
            // Only the compiled value is decoded here; Get returns an override from the file just
            // as it is written.
            return isBase64Key(key) ? platform::DecodeBase64(value) : std::string(value);
        }
    }
    return {};
}

bool ServiceSettings::OverridesAllowed() {
    return service_defaults::kOverridesAllowed;
}

std::string ServiceSettings::Get(std::string_view key) {
    return Get(key, OverridesAllowed());
}

std::string ServiceSettings::Get(std::string_view key, bool overridesAllowed) {
    if (const auto file = platform::IniFile::Load(LocalSettingsPath())) {
        if (auto value = file->value("Services", key)) {
            if (overridesAllowed) {
                return *value;
            }
            // The message leaves out key and value, since the value may be secret. Control then
            // falls through to the compiled default.
            static std::once_flag logged;
            std::call_once(logged, [] {
                BL_LOG << " [Services] of the settings file ignored: this build takes service "
                          "addresses and trusted roots only from itself";
            });
        }
    }
    return Default(key);
}

std::string ServiceSettings::KnownKeys() {
    std::string keys;
    for (const auto& entry : service_defaults::kTable) {
        // The blank goes before each key but the first, so keys A and B give "A B" with nothing
        // trailing.
        if (!keys.empty()) {
            keys += ' ';
        }
        keys += entry.first;
    }
    return keys;
}
