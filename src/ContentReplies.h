// The content service's requests and replies, as pure functions: the signed banner and privacy
// queries, the banner, privacy and kit-list replies, and the names that reply fields become
// (banner pictures, sub-program packages). Nothing here throws or touches the network; a reply
// that is not what the service promises gives no entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace content {

// Replies beyond these counts are cut there: a list that long is not a real reply.
inline constexpr std::size_t kMaxReplyEntries = 64;
inline constexpr std::size_t kMaxEntryUrls = 16;

// The "verify" value of a query: MD5 of the query immediately followed by the signing key.
std::string RequestSignature(std::string_view query, std::string_view key);
// The signed part of the banner and privacy queries (everything but "verify").
std::string BannerQuery(std::string_view langCode, int32_t parentPid, int64_t timestamp);
std::string PrivacyQuery(int32_t parentPid, int64_t timestamp);

// A banner or privacy reply after parsing and the status check.
struct ContentReply {
    bool parsed = false;
    std::size_t errorLength = 0;  // length of the parser's error text
    // False when the reply carries a "code" member that is not 200.
    bool accepted = false;
    Json::Value root;
};
ContentReply ParseContentReply(std::string_view reply);

struct PrivacyUrl {
    std::string field;  // "p" privacy policy, "tc" terms
    std::string url;
};
struct PrivacyEntry {
    std::string langCode;
    std::vector<PrivacyUrl> urls;
};
// The entries of an accepted privacy reply; members of the wrong type read as empty.
std::vector<PrivacyEntry> PrivacyEntries(const Json::Value& root);

struct BannerEntry {
    std::string bannerUrl;
    std::string jumpUrl;
    std::string prompt;  // UTF-8
    int32_t sort = 0;
};
std::vector<BannerEntry> BannerEntries(const Json::Value& root);

// One entry of the kit list.
struct KitEntry {
    int32_t pid = 0;
    int32_t parentPid = 0;
    std::string download;
    std::string fileSize;
    std::string fileMd5;
    std::string launchName;  // UTF-8
    std::string installDir;  // UTF-8
    std::string countryLimit;
    std::string version;
};
struct KitReply {
    bool parsed = false;
    std::string error;  // the parser's error text
    int32_t status = 0;
    std::string msg;
    std::vector<KitEntry> entries;
};
KitReply ParseKitReply(std::string_view reply);

// The channel symbol of an installer file name: the tag between the last '_' and the last '.';
// when it is longer than 20 characters and begins with '2', the tag without its first 20
// characters, else empty. nullopt when the name has no '_'.
std::optional<std::string> ChannelSymbol(std::string_view exeName);

// True for a name that stays in its folder: not empty, no '/' or '\\', not "." or "..", no NUL.
bool IsPlainName(std::string_view name);
// True for a relative folder below its parent: plain names separated by '/' or '\\'.
bool IsRelativeFolder(std::string_view folder);
// The local name of a banner picture: sort in decimal and the picture URL's text from its last
// '.' ("2.jpg"; a sort of 0, also a missing one, gives "0.png"); nullopt when that would not be a
// plain name.
std::optional<std::string> BannerFileName(int32_t sort, std::string_view pictureUrl);
// The local name of a sub-program package: the URL's file name with "_" + version before its
// extension ("tool_2.1.0.exe"); a file name without '.' gets the version appended. nullopt when
// the result would not be a plain name.
std::optional<std::string> SubProgramFileName(std::string_view url, std::string_view version);
// True for an http or https URL.
bool IsWebUrl(std::string_view url);

}  // namespace content
