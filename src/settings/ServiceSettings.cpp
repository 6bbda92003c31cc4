/*
 * Resolves a service setting by its key: a value in the "Services" section of the local settings
 * file comes first, then the built-in table.
 */
#include "src/settings/ServiceSettings.h"

#include "ServiceDefaults.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "src/settings/LocalSettings.h"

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
            // Only the keys in kBase64Keys hold encoded text; the rest are returned as written in
            // the table.
            return isBase64Key(key) ? platform::DecodeBase64(value) : std::string(value);
        }
    }
    return {};
}

std::string ServiceSettings::Get(std::string_view key) {
    if (const auto file = platform::IniFile::Load(LocalSettingsPath())) {
        // A file value goes back exactly as read, without the Base64 step of Default.
        if (auto value = file->value("Services", key)) {
            return *value;
        }
    }
    return Default(key);
}

std::string ServiceSettings::KnownKeys() {
    std::string keys;
    for (const auto& entry : service_defaults::kTable) {
        if (!keys.empty()) {
            keys += ' ';
        }
        keys += entry.first;
    }
    return keys;
}
