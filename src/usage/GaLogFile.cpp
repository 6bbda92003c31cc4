#include "src/usage/GaLogFile.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/JsonText.h"

namespace {

// The file's object; anything that is not a JSON object (missing, unreadable, malformed, an
// array, a bare value) reads as an empty object.
Json::Value readObject(const std::string& path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    Json::Value root(Json::objectValue);
    if (!in) {
        return root;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::optional<Json::Value> parsed = platform::ParseJsonText(text);
        parsed && parsed->isObject()) {
        root = std::move(*parsed);
    }
    return root;
}

// A member that is not an integral number within an int counts as 0 (the library throws for a
// number beyond it).
int intMember(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    return value.isInt() ? value.asInt() : 0;
}

std::string styled(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root) + "\n";
}

}  // namespace

bool GaLogFile::write(const std::string& text) const {
    // Written beside the file and renamed over it, so a failed write never leaves half a file.
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool GaLogFile::CheckNewToday(const UserLogDate& today) const {
    bool exists = false;
    Json::Value root = readObject(path_, exists);
    if (exists && intMember(root, "year") == today.year &&
        intMember(root, "month") == today.month && intMember(root, "day") == today.day) {
        return false;
    }
    root["year"] = today.year;
    root["month"] = today.month;
    root["day"] = today.day;
    write(styled(root));
    return true;
}

void GaLogFile::RecordVersion(const std::string& version) const {
    bool exists = false;
    Json::Value root = readObject(path_, exists);
    const Json::Value stored = root.get("version", Json::Value());
    if (exists && stored.isString() && stored.asString() == version) {
        return;
    }
    root["version"] = version;
    write(styled(root));
}
