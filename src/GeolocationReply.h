// The reply of the JSON geolocation service: an object whose member "countryCode" names the
// caller's country.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The country code of a reply, converted from UTF-8; empty when the object has no such member
// or one that is not a plain value. nullopt when the reply is not a JSON object.
std::optional<std::wstring> CountryCodeOfGeolocationReply(std::string_view reply);
