/*
 * Parses the reply, reads one member from its root object and widens that member's text, with
 * nullopt kept for replies that are not an object.
 */
#include "src/GeolocationReply.h"

#include <json/value.h>

#include "platform/JsonText.h"
#include "platform/Text.h"

std::optional<std::wstring> CountryCodeOfGeolocationReply(std::string_view reply) {
    const std::optional<Json::Value> root = platform::ParseJsonText(reply);
    if (!root || !root->isObject()) {
        return std::nullopt;
    }
    const Json::Value& member = (*root)["countryCode"];
    // JsonCpp's asString throws on arrays and objects, so those become empty text; a missing
    // member reads as null and ends up the same way.
    const bool plain = member.isString() || member.isNumeric() || member.isBool();
    return platform::Widen(plain ? member.asString() : std::string());
}
