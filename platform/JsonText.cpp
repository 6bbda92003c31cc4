#include "platform/JsonText.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace platform {

std::optional<Json::Value> ParseJsonText(std::string_view text) {
    try {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kJsonNestingLimit;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            return std::nullopt;
        }
        return root;
    } catch (const std::exception&) {
        // The library throws past its nesting limit instead of reporting a parse failure.
        return std::nullopt;
    }
}

}  // namespace platform
