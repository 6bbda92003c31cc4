// The content service's signed requests and its replies, the kit list, and the names that
// reply fields become.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/ContentReplies.h"

namespace {

// The two arguments are hashed as one string with nothing between them: "ab" and "c" give the
// digest of "abc". A separator or the opposite order would change the signature.
TEST(ContentRequests, VerifyIsTheMd5OfTheQueryFollowedByTheKey) {
    // RFC 1321 test vector: MD5("abc").
    EXPECT_EQ(content::RequestSignature("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
    // The signature covers the query text itself, so the order of the parameters and the spelling
    // of the numbers are fixed here as exact strings. The caller passes no type; type=1 is part of
    // the banner query and absent from the privacy one.
    EXPECT_EQ(content::BannerQuery("en", 4159, 1700000000),
              "lang_code=en&parent_pid=4159&timestamp=1700000000&type=1");
    EXPECT_EQ(content::PrivacyQuery(4159, 1700000000), "parent_pid=4159&timestamp=1700000000");
}

// parsed says that the text was JSON, accepted that its status does not refuse the request. A
// refusal such as code 403 is therefore parsed but not accepted, while broken or empty text is
// neither. The code must be the number 200: the string "200" is refused.
TEST(ContentReplies, OnlyAStatusOfCode200OrNoStatusIsAccepted) {
    struct Case {
        const char* reply;
        bool parsed;
        bool accepted;
    } cases[] = {
        {R"([{"banner_url":"u","sort":1}])", true, true},
        {R"({"code":200})", true, true},
        {R"({"code":403,"msg":"request refused"})", true, false},
        {R"({"code":"200"})", true, false},
        {R"([{"code":200}])", true, false},  // a status key, but no status object
        {"<html>not json</html>", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const content::ContentReply reply = content::ParseContentReply(c.reply);
        EXPECT_EQ(reply.parsed, c.parsed) << c.reply;
        EXPECT_EQ(reply.accepted, c.accepted) << c.reply;
    }
}

// A field of the wrong type costs only that field, not the entry or the reply.
TEST(ContentReplies, WrongTypesLeaveDefaultsAndHugeListsAreCut) {
    const content::ContentReply banners = content::ParseContentReply(
        R"([{"banner_url":7,"jump_url":["x"],"prompt":"Caf\u00e9","sort":"2"},
            {"banner_url":"https://h/1.png","sort":1.5}, 3, null])");
    ASSERT_TRUE(banners.accepted);
    const auto entries = content::BannerEntries(banners.root);
    // The bare 3 and the null count as entries too, filled with defaults, so the four array
    // elements give four entries and positions stay in step with the reply.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].bannerUrl, "");
    EXPECT_EQ(entries[0].jumpUrl, "");
    EXPECT_EQ(entries[0].prompt, "Caf\xc3\xa9");
    // A sort written as the string "2" is read as 2, but the fraction 1.5 falls back to 0 and is
    // not cut to 1.
    EXPECT_EQ(entries[0].sort, 2);
    EXPECT_EQ(entries[1].sort, 0);
    EXPECT_EQ(entries[2].bannerUrl, "");

    // Builds an array of 1000 valid entries, with a comma before each one but the first; the
    // closing bracket is added at the call.
    std::string many = "[";
    for (int i = 0; i < 1000; ++i) {
        many += std::string(i ? "," : "") + R"({"lang_code":"en","urls":[]})";
    }
    EXPECT_EQ(content::PrivacyEntries(content::ParseContentReply(many + "]").root).size(),
              content::kMaxReplyEntries);
    // An object where a list is expected gives no entries.
    EXPECT_TRUE(content::PrivacyEntries(content::ParseContentReply("{}").root).empty());

    // One open bracket per level: a parser that recursed without a limit could exhaust the stack
    // here, so both parsers have to give up and report the text as not parsed.
    std::string deep(100000, '[');
    EXPECT_FALSE(content::ParseContentReply(deep).parsed);
    EXPECT_FALSE(content::ParseKitReply(deep).parsed);
}

// Unlike the banner and privacy replies, a status that signals failure does not hide the data
// here: the caller gets status 1 and both entries and has to weigh them itself.
TEST(KitReply, EntriesAreReadWhateverTheStatusAndWrongTypesStayEmpty) {
    const content::KitReply reply = content::ParseKitReply(
        R"({"status":1,"msg":"no","data":[
            {"pid":501,"parent_pid":1501,"download":"https://h/tool.exe","file_size":"12",
             "file_md5":"ab","launch_name":"T.exe","install_dir":"Tool","country_limit":"CN",
             "version":"2.1.0"},
            {"pid":"x","parent_pid":{},"download":5,"version":[1]}]})");
    ASSERT_TRUE(reply.parsed);
    EXPECT_EQ(reply.status, 1);
    ASSERT_EQ(reply.entries.size(), 2u);
    EXPECT_EQ(reply.entries[0].parentPid, 1501);
    EXPECT_EQ(reply.entries[0].installDir, "Tool");
    EXPECT_EQ(reply.entries[0].countryLimit, "CN");
    // A pid that is not a number becomes 0, so 0 has to be treated as "no id" and not as a
    // program's id.
    EXPECT_EQ(reply.entries[1].pid, 0);
    EXPECT_EQ(reply.entries[1].download, "");
    // data has to be an array; a single object is not taken as a list of one.
    EXPECT_TRUE(content::ParseKitReply(R"({"data":{"pid":1}})").entries.empty());
    EXPECT_FALSE(content::ParseKitReply("not json").parsed);
}

// The symbol is what follows the first 20 characters of the part between the underscore and the
// extension, if that part begins with "2". No underscore gives nullopt; a part that does not fit
// gives an empty string, so callers can tell the two apart.
TEST(KitReply, ChannelSymbolFromTheInstallersName) {
    struct Case {
        const char* name;
        std::optional<std::string> symbol;
    } cases[] = {
        {"snapword_kelvo.exe", ""},
        {"setup_200000000000000000001234.exe", "1234"},  // 24 characters from "2"
        {"setup_20000000000000000000.exe", ""},          // exactly 20
        {"setup_100000000000000000001234.exe", ""},      // does not begin with "2"
        {"setup.exe", std::nullopt},
        {"setup_200000000000000000001234", "1234"},  // no extension: up to the end
        {"setup_2000000000000000000\xC3\xA9"
         "12.exe",
         "12"},  // 20 characters, 21 bytes
    };
    // The accented case shows that characters are counted, not bytes: cutting after 20 bytes would
    // leave half of the two-byte character in front of "12". Its literal is split because a hex
    // escape would swallow the digits that follow.
    for (const Case& c : cases) {
        EXPECT_EQ(content::ChannelSymbol(c.name), c.symbol) << c.name;
    }
}

// The package name is the last path part of the URL with the version put before the extension,
// after the query is dropped. A separator in the version, an empty last part or ".." gives
// nullopt, so the caller has to handle a missing name.
TEST(ReplyNames, FieldsThatBecomePathsNeverLeaveTheirFolder) {
    struct Case {
        const char* url;
        const char* version;
        std::optional<std::string> name;
    } packages[] = {
        {"https://h/d/tool.exe", "2.1.0", "tool_2.1.0.exe"},
        {"https://h/d/tool.exe?x=/../a", "1", "tool_1.exe"},
        {"https://h/d/tool", "1", "tool_1"},
        {"https://h/d/tool.exe", "../../x", std::nullopt},
        {"https://h/d/tool.exe", "a\\b", std::nullopt},
        {"https://h/d/", "1", std::nullopt},
        {"https://h/d/..", "1", std::nullopt},
    };
    for (const Case& c : packages) {
        EXPECT_EQ(content::SubProgramFileName(c.url, c.version), c.name)
            << c.url << " " << c.version;
    }

    EXPECT_EQ(content::BannerFileName(2, "https://h/b/pic.jpg"), "2.jpg");
    EXPECT_EQ(content::BannerFileName(1, "https://h/b/pic"), "1");
    // A sort of 0 (also a missing one) or below still names a picture inside the folder.
    EXPECT_EQ(content::BannerFileName(0, "https://h/b/pic.png"), "0.png");
    EXPECT_EQ(content::BannerFileName(-3, "https://h/b/pic.png"), "-3.png");
    // The last dot of this URL is followed by a slash. Taken as an extension, "./etc" would put a
    // separator into the name, so no name is given at all.
    EXPECT_EQ(content::BannerFileName(1, "https://h/x.d/../../etc"), std::nullopt);

    // Both slashes separate folders on either platform. Empty text, an empty part as in "a//b", a
    // ".." part, a leading separator and a drive letter are each enough to refuse the folder.
    struct Folder {
        const char* folder;
        bool relative;
    } folders[] = {
        {"Tool", true},   {"Tools/Notes", true}, {"Tools\\Notes", true}, {"", false},
        {"..", false},    {"a/../b", false},     {"/etc", false},        {"\\\\server\\x", false},
        {"C:\\x", false}, {"a//b", false}};
    for (const Folder& f : folders) {
        EXPECT_EQ(content::IsRelativeFolder(f.folder), f.relative) << f.folder;
    }
    // The scheme is compared without regard to case.
    EXPECT_TRUE(content::IsWebUrl("HTTPS://h/x"));
    EXPECT_FALSE(content::IsWebUrl("file:///etc/passwd"));
    EXPECT_FALSE(content::IsWebUrl("javascript:alert(1)"));
}

}  // namespace
