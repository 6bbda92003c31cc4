#include "src/GeolocationReply.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include "platform/Text.h"

std::optional<std::wstring> CountryCodeOfGeolocationReply(std::string_view reply) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) ||
        !root.isObject()) {
        return std::nullopt;
    }
    const Json::Value& member = root["countryCode"];
    const bool plain = member.isString() || member.isNumeric() || member.isBool();
    return platform::Widen(plain ? member.asString() : std::string());
}
