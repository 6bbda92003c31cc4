/*
 * Turns raw service text into plain structs and local file names without touching the network or
 * the disk. A reply goes through one shared parse step, and the entry builders then read its
 * members through two tolerant readers that give an empty string or 0 for a missing or mistyped
 * member. Each list is cut at a fixed count. Privacy and banner replies take two calls, first the
 * parse with its status check and then the entry builder, and the builders do not look at the
 * check's result. File names built from reply fields must pass the plain-name test before they are
 * handed back.
 */
#include "src/ContentReplies.h"

#include <json/reader.h>

#include <cctype>
#include <climits>
#include <memory>

#include "platform/Md5.h"
#include "platform/Text.h"
#include "src/FuntionImpl.h"

namespace content {
namespace {

// The object test comes first because jsoncpp raises an error when a member is looked up by name
// in, say, an array or a number. The lookup on a const value adds nothing to it: a missing member
// reads as null and so becomes an empty string.
std::string TextOf(const Json::Value& object, const char* name) {
    if (!object.isObject()) {
        return {};
    }
    const Json::Value& member = object[name];
    return member.isString() ? member.asString() : std::string();
}

int32_t IntOf(const Json::Value& object, const char* name) {
    if (!object.isObject()) {
        return 0;
    }
    const Json::Value& member = object[name];
    if (member.isInt()) {
        return member.asInt();
    }
    // A number in text form is what some services send; anything else stays 0.
    if (member.isString()) {
        const std::string text = member.asString();
        if (text.empty() || text.size() > 10) {
            return 0;
        }
        // A lone "-" has no digits and gives 0. The loop starts after the sign, so a second "-" or
        // a "+" is refused as a non-digit.
        std::size_t i = text[0] == '-' ? 1 : 0;
        if (i == text.size()) {
            return 0;
        }
        // At most ten characters get here, so the 64-bit sum cannot overflow. The range test at
        // the end is still needed: "2147483648" has ten digits but is one above the largest
        // int32_t, so it gives 0.
        int64_t value = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return 0;
            }
            value = value * 10 + (text[i] - '0');
        }
        value = text[0] == '-' ? -value : value;
        return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
    }
    return 0;
}

bool Parse(std::string_view text, Json::Value& root, std::string& errors) {
    Json::CharReaderBuilder builder;
    // Nesting deeper than this makes jsoncpp throw instead of recursing further. The catch below
    // turns that into an ordinary failed parse with the exception's text as the error.
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& error) {
        errors = error.what();
        return false;
    }
}

}  // namespace

std::string RequestSignature(std::string_view query, std::string_view key) {
    std::string signed_text(query);
    signed_text += key;
    return platform::Md5Hex(signed_text);
}

// The signature is computed over this exact text, so changing the order or spelling of the
// parameters changes the signature too. The language code goes in as it is, without URL escaping.
std::string BannerQuery(std::string_view langCode, int32_t parentPid, int64_t timestamp) {
    return "lang_code=" + std::string(langCode) + "&parent_pid=" + std::to_string(parentPid) +
           "&timestamp=" + std::to_string(timestamp) + "&type=1";
}

std::string PrivacyQuery(int32_t parentPid, int64_t timestamp) {
    return "parent_pid=" + std::to_string(parentPid) + "&timestamp=" + std::to_string(timestamp);
}

ContentReply ParseContentReply(std::string_view reply) {
    ContentReply result;
    std::string errors;
    result.parsed = Parse(reply, result.root, errors);
    result.errorLength = errors.size();
    if (!result.parsed) {
        // A failed parse may leave part of the document behind, so the root is set back to null
        // and the entry builders then find no array.
        result.root = Json::Value();
        return result;
    }
    // A status object names its "code"; only 200 lets the reply through.
    if (reply.find("\"code\"") != std::string_view::npos) {
        // The search above looks at the raw text, so a "code" nested deeper also leads here, and
        // then the top level must hold the number 200. {"code":200} is accepted; {"code":"200"}
        // and an array whose items have a "code" are not. On an object without the member, this
        // non-const lookup adds a null "code" to the root.
        const Json::Value& code =
            result.root.isObject() ? result.root["code"] : Json::Value::nullSingleton();
        result.accepted = code.isInt() && code.asInt() == 200;
    } else {
        result.accepted = true;
    }
    return result;
}

std::vector<PrivacyEntry> PrivacyEntries(const Json::Value& root) {
    std::vector<PrivacyEntry> entries;
    if (!root.isArray()) {
        return entries;
    }
    // An item that is not an object still becomes an entry with empty fields and counts towards
    // the limit, so callers must expect empty language codes.
    for (Json::ArrayIndex i = 0; i < root.size() && entries.size() < kMaxReplyEntries; ++i) {
        const Json::Value& item = root[i];
        PrivacyEntry entry;
        entry.langCode = TextOf(item, "lang_code");
        const Json::Value& urls = item.isObject() ? item["urls"] : Json::Value::nullSingleton();
        if (urls.isArray()) {
            for (Json::ArrayIndex j = 0; j < urls.size() && entry.urls.size() < kMaxEntryUrls;
                 ++j) {
                entry.urls.push_back({TextOf(urls[j], "field"), TextOf(urls[j], "url")});
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<BannerEntry> BannerEntries(const Json::Value& root) {
    std::vector<BannerEntry> entries;
    if (!root.isArray()) {
        return entries;
    }
    for (Json::ArrayIndex i = 0; i < root.size() && entries.size() < kMaxReplyEntries; ++i) {
        const Json::Value& item = root[i];
        entries.push_back({TextOf(item, "banner_url"), TextOf(item, "jump_url"),
                           TextOf(item, "prompt"), IntOf(item, "sort")});
    }
    return entries;
}

// A parsed reply may still have no entries, and the entries are filled in whatever the status
// says. The caller has to look at parsed and status before using them.
KitReply ParseKitReply(std::string_view reply) {
    KitReply result;
    Json::Value root;
    result.parsed = Parse(reply, root, result.error);
    if (!result.parsed) {
        return result;
    }
    result.status = IntOf(root, "status");
    result.msg = TextOf(root, "msg");
    const Json::Value& data = root.isObject() ? root["data"] : Json::Value::nullSingleton();
    if (!data.isArray()) {
        return result;
    }
    for (Json::ArrayIndex i = 0; i < data.size() && result.entries.size() < kMaxReplyEntries; ++i) {
        const Json::Value& item = data[i];
        KitEntry entry;
        entry.pid = IntOf(item, "pid");
        entry.parentPid = IntOf(item, "parent_pid");
        entry.download = TextOf(item, "download");
        entry.fileSize = TextOf(item, "file_size");
        entry.fileMd5 = TextOf(item, "file_md5");
        entry.launchName = TextOf(item, "launch_name");
        entry.installDir = TextOf(item, "install_dir");
        entry.countryLimit = TextOf(item, "country_limit");
        entry.version = TextOf(item, "version");
        result.entries.push_back(std::move(entry));
    }
    return result;
}

std::optional<std::string> ChannelSymbol(std::string_view exeName) {
    const std::size_t underscore = exeName.rfind('_');
    if (underscore == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t dot = exeName.rfind('.');
    // A dot before the last underscore belongs to the name and does not end the tag.
    // "setup_abc.exe" gives "abc", and "my.app_tag" gives "tag".
    const std::size_t end =
        dot != std::string_view::npos && dot > underscore ? dot : exeName.size();
    const std::string_view tag = exeName.substr(underscore + 1, end - underscore - 1);
    // The tag's length counts characters, not bytes.
    return platform::Narrow(FuntionImpl::GetSuffixTail(platform::Widen(tag)));
}

bool IsPlainName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it. A colon is refused as well.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find(':') == std::string_view::npos;
}

bool IsRelativeFolder(std::string_view folder) {
    if (folder.empty()) {
        return false;
    }
    std::size_t start = 0;
    // The bound includes the size itself so that a trailing separator is seen: for "a/" the second
    // round starts at 2, finds an empty part and refuses it. Leading and doubled separators fail
    // the same way.
    while (start <= folder.size()) {
        const std::size_t end = folder.find_first_of("/\\", start);
        const std::string_view part = folder.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!IsPlainName(part)) {
            return false;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> BannerFileName(int32_t sort, std::string_view pictureUrl) {
    const std::size_t dot = pictureUrl.rfind('.');
    const std::string name =
        std::to_string(sort) +
        std::string(dot == std::string_view::npos ? std::string_view() : pictureUrl.substr(dot));
    return IsPlainName(name) ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<std::string> SubProgramFileName(std::string_view url, std::string_view version) {
    const std::size_t query = url.find_first_of("?#");
    const std::string_view path = url.substr(0, query);
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    std::string name;
    if (dot == std::string_view::npos) {
        name = std::string(file) + "_" + std::string(version);
    } else {
        name = std::string(file.substr(0, dot)) + "_" + std::string(version) +
               std::string(file.substr(dot));
    }
    // Both tests are needed. A URL ending in "/" has an empty file name, yet "_2.1.0" built from
    // it would pass; a version containing "/" shows up only in the finished name.
    if (!IsPlainName(file) || !IsPlainName(name)) {
        return std::nullopt;
    }
    return name;
}

bool IsWebUrl(std::string_view url) {
    auto startsWith = [url](std::string_view prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace content
