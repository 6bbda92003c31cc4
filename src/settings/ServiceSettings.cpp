#include "src/settings/ServiceSettings.h"

#include <cstdint>

#include "ServiceDefaults.h"
#include "platform/IniFile.h"
#include "src/settings/LocalSettings.h"

namespace {

// Standard base64 (RFC 4648); text that is not base64 gives "".
std::string decodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            return {};
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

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
            return isBase64Key(key) ? decodeBase64(value) : std::string(value);
        }
    }
    return {};
}

std::string ServiceSettings::Get(std::string_view key) {
    if (const auto file = platform::IniFile::Load(LocalSettingsPath())) {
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
