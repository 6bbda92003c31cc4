/*
 * Turns the record of an installation into JSON and back, checking everything on the way back.
 * toJson writes the fields, the entries and the registry keys; Parse hands the text to ParseRecord
 * and turns exceptions into an ordinary error. ParseRecord accepts only what matches the shapes
 * the setup writes, so a record that comes back has usable paths and names only the product's own
 * uninstall keys. A change to what toJson writes needs the same change in ParseRecord.
 */
#include "tools/bl-setup-stub/InstallRecord.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include "tools/bl-setup-stub/DesktopIntegration.h"

namespace blsetup {
namespace {

// Only the product's own uninstall keys: "<product>" and "{<product>}_is1" below an Uninstall
// key of SOFTWARE (or its 32-bit view).
bool IsUninstallKey(const std::string& path, const std::string& product) {
    // The comparison is exact, case included. For the product "Acme" four paths pass: "Acme" and
    // "{Acme}_is1", each below SOFTWARE and below SOFTWARE\Wow6432Node. A key further down or
    // beside them is refused.
    const std::string tail = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    for (const char* view : {"SOFTWARE\\", "SOFTWARE\\Wow6432Node\\"}) {
        for (const std::string& name : {product, "{" + product + "}_is1"}) {
            if (path == std::string(view) + tail + name)
                return true;
        }
    }
    return false;
}

}  // namespace

std::string InstallRecord::toJson() const {
    Json::Value root(Json::objectValue);
    // ParseRecord refuses any other number, so raising it makes records with the old number
    // unreadable unless both are accepted there.
    root["format"] = 1;
    root["name"] = name;
    root["version"] = version;
    root["publisher"] = publisher;
    root["dir"] = dir;
    Json::Value list(Json::arrayValue);
    for (const SetupEntry& entry : entries) {
        Json::Value item(Json::objectValue);
        // ParseRecord knows exactly these three words; a new entry type needs its word in both
        // places.
        item["type"] = entry.type == SetupEntry::Type::Directory ? "dir"
                       : entry.type == SetupEntry::Type::Link    ? "link"
                                                                 : "file";
        item["path"] = entry.path;
        list.append(item);
    }
    root["entries"] = list;
    root["launcher"] = launcher;
    root["icon"] = icon;
    Json::Value keyList(Json::arrayValue);
    for (const RegistryKey& key : keys) {
        Json::Value item(Json::objectValue);
        item["hive"] = key.hive;
        item["path"] = key.path;
        item["whole"] = key.whole;
        Json::Value values(Json::arrayValue);
        for (const std::string& value : key.values)
            values.append(value);
        item["values"] = values;
        keyList.append(item);
    }
    root["registry"] = keyList;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = " ";
    return Json::writeString(builder, root) + "\n";
}

namespace {

// Stops at the first problem with a text in error, so a half-filled record is not returned. It may
// throw, which is why Parse wraps it.
std::optional<InstallRecord> ParseRecord(const std::string& json, std::string& error) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    // The deepest nesting toJson writes is four containers: the root, the registry list, a key and
    // its values. The limit leaves ample room and bounds the parser's recursion on other input.
    builder["stackLimit"] = 20;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The order matters: a member may be asked only of an object, and asInt only of an integer. A
    // missing "format" reads as null and fails isInt.
    if (!reader->parse(json.data(), json.data() + json.size(), &root, nullptr) ||
        !root.isObject() || !root["format"].isInt() || root["format"].asInt() != 1) {
        error = "the installation record is not readable";
        return std::nullopt;
    }
    InstallRecord record;
    // Each field must be present as a string, but may still be empty here. The name and the folder
    // are checked further below; an empty launcher or icon is allowed.
    for (auto [field, key] : {std::pair{&record.name, "name"},
                              {&record.version, "version"},
                              {&record.publisher, "publisher"},
                              {&record.dir, "dir"},
                              {&record.launcher, "launcher"},
                              {&record.icon, "icon"}}) {
        if (!root[key].isString()) {
            error = std::string("the installation record has no ") + key;
            return std::nullopt;
        }
        *field = root[key].asString();
    }
    // CheckName returns a text only when it objects. The name has to be settled before the
    // registry keys are read, because IsUninstallKey builds the permitted paths from it.
    if (!SetupManifest::CheckName(record.name).empty()) {
        error = "the installation record names no usable product";
        return std::nullopt;
    }
    // The folder must be absolute. "/.." is refused anywhere, which also rules out a folder whose
    // name merely begins with two dots, such as "/opt/..data".
    if (record.dir.empty() || record.dir.front() != '/' ||
        record.dir.find("/..") != std::string::npos) {
        error = "the installation record names no usable folder";
        return std::nullopt;
    }
    // An empty path means there is none to check; any other must have the shape that
    // DesktopIntegration builds.
    if ((!record.launcher.empty() && !DesktopIntegration::IsLauncherPath(record.launcher)) ||
        (!record.icon.empty() && !DesktopIntegration::IsIconPath(record.icon))) {
        error = "the installation record names a launcher or icon the setup does not write";
        return std::nullopt;
    }
    if (!root["entries"].isArray() || !root["registry"].isArray()) {
        error = "the installation record lists nothing";
        return std::nullopt;
    }
    for (const Json::Value& item : root["entries"]) {
        if (!item.isObject()) {
            error = "the installation record lists an unusable entry";
            return std::nullopt;
        }
        SetupEntry entry;
        const std::string type = item["type"].isString() ? item["type"].asString() : "";
        // An unknown word becomes File only for the moment: the test below looks at the word
        // itself and refuses the entry.
        entry.type = type == "dir"    ? SetupEntry::Type::Directory
                     : type == "link" ? SetupEntry::Type::Link
                                      : SetupEntry::Type::File;
        entry.path = item["path"].isString() ? item["path"].asString() : "";
        // A missing or non-string path has become empty by now and is judged by the same check as
        // a recorded one.
        if ((type != "dir" && type != "link" && type != "file") ||
            !SetupManifest::CheckRelativePath(entry.path).empty()) {
            error = "the installation record lists an unusable entry";
            return std::nullopt;
        }
        record.entries.push_back(entry);
    }
    for (const Json::Value& item : root["registry"]) {
        if (!item.isObject()) {
            error = "the installation record lists a registry key the setup does not write";
            return std::nullopt;
        }
        InstallRecord::RegistryKey key;
        key.hive = item["hive"].isString() ? item["hive"].asString() : "";
        key.path = item["path"].isString() ? item["path"].asString() : "";
        // A missing or non-boolean "whole" counts as false; only an explicit true sets it.
        key.whole = item["whole"].isBool() && item["whole"].asBool();
        // One bad key makes the entire record unusable; it is not skipped, so the caller never
        // gets a partial list.
        if ((key.hive != "HKLM" && key.hive != "HKCU") || !IsUninstallKey(key.path, record.name) ||
            !item["values"].isArray()) {
            error = "the installation record lists a registry key the setup does not write";
            return std::nullopt;
        }
        for (const Json::Value& value : item["values"]) {
            if (!value.isString()) {
                error = "the installation record lists an unusable registry value";
                return std::nullopt;
            }
            key.values.push_back(value.asString());
        }
        record.keys.push_back(key);
    }
    return record;
}

}  // namespace

// Returns the record, or nothing with the reason in error. On success error is left as it was, so
// callers must test the result and not the text.
std::optional<InstallRecord> InstallRecord::Parse(const std::string& json, std::string& error) {
    // The JSON library throws on some input (nesting beyond the stack limit, a member asked
    // of a value that is no object): such input is refused like any other.
    try {
        return ParseRecord(json, error);
    } catch (const std::exception&) {
        error = "the installation record is not readable";
        return std::nullopt;
    }
}

}  // namespace blsetup
