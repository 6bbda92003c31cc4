/*
 * Checks the text and number rules behind the statistics client and the machine identity: fixed
 * strings or times go in, and the returned value is compared. Report documents are parsed again
 * before they are checked, so spacing and member order do not matter. Malformed input is part of
 * most rules and has to give a default, an empty string or no value. The timestamp test changes
 * the time zone of the whole process, so it must restore it for the tests that run after it.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "platform/MachineIdentity.h"
#include "weblog/WebLog.h"

namespace {

// Throws when the text is not valid JSON, so BuildReportDocument has to produce a valid document
// even from a broken payload.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

}  // namespace

TEST(WebLogRulesTest, Ga4FragmentEncodingKeepsOnlyTheQueryCharacters) {
    EXPECT_EQ(WebLog::EncodeGa4Fragment("&ep.cd7=Windows 10 64bit&ep.cd8=1"),
              "&ep.cd7=Windows%2010%2064bit&ep.cd8=1");
    EXPECT_EQ(WebLog::EncodeGa4Fragment("!'()*-._~azAZ09"), "!'()*-._~azAZ09");
    // The '%' here is followed by 'f' and a line break, not by two hex digits, so it is no escape
    // and becomes %25.
    EXPECT_EQ(WebLog::EncodeGa4Fragment("a/b?c#d+e%f\n"), "a%2fb%3fc%23d%2be%25f%0a");
    // Works byte by byte: one character of three UTF-8 bytes gives three escapes, in lowercase
    // hex.
    EXPECT_EQ(WebLog::EncodeGa4Fragment("\xE4\xB8\xAD"), "%e4%b8%ad");
    // Escapes of the fragment's builder stay one value.
    EXPECT_EQ(WebLog::EncodeGa4Fragment("&ep.bl_label=a%26b%3dc%25 d%"),
              "&ep.bl_label=a%26b%3dc%25%20d%25");
}

TEST(WebLogRulesTest, FunnelTimestampIsRightInSummerAndWinter) {
    const char* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
    // tells whether TZ was set at all.
    const std::string saved = previous ? previous : "";
    // In this POSIX notation the sign is reversed, so CET-1 is one hour ahead of UTC. Mixing up
    // summer and winter time would shift one of the two results by 3600000 ms.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // a zone with daylight-saving time
    tzset();
    for (const int64_t ms : {int64_t{1719835200250}, int64_t{1704110400250}}) {  // July, January
        const std::chrono::system_clock::time_point at{std::chrono::milliseconds(ms)};
        EXPECT_EQ(WebLog::LocalTimestampMs(at), ms);
    }
    // An unset TZ means the system's zone and an empty one means UTC, so the two cases are
    // restored differently.
    if (previous) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(WebLogRulesTest, ProxyIsTheFirstWordOfTheFile) {
    // Leading white space is skipped and the next white space ends the word. A longer word is cut,
    // so 1000 characters leave the first 254.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \n\t ", ""},
        {"10.0.0.1:3128", "10.0.0.1:3128"},
        {"  10.0.0.1:3128 second\nthird", "10.0.0.1:3128"},
        {std::string(1000, 'p'), std::string(254, 'p')},
    };
    for (const auto& [text, proxy] : cases) {
        EXPECT_EQ(WebLog::ProxyOfText(text), proxy) << text;
    }
}

TEST(WebLogRulesTest, ReportDocumentTakesThePayloadsMembersOrTheirDefaults) {
    const std::string payload = R"({"is_new": 1, "brand": "PC", "model": "PC", "product": "P",
        "product_version": "3.1", "email": "", "phone": "", "cross_end_id": "x7", "rnclid": "x7",
        "source_type": "downloader", "tools_version": "2.5.0.1", "tools_lang": "ja",
        "kit_type": 1, "pid": 188, "actions": {"event_action": "Launch"}})";
    const Json::Value document =
        parse(WebLog::BuildReportDocument(payload, "uid1", "RUN", "Debian x64", 1700000000123));
    const Json::Value& common = document["common"];
    EXPECT_EQ(common["uid"], "uid1");
    EXPECT_EQ(common["session_id"], "RUN");
    EXPECT_EQ(common["pid"], 188);
    EXPECT_EQ(common["is_new"], 1);
    // The default depends on the member: channel and mac become empty strings when the payload
    // lacks them, is_vip and user_id become null.
    EXPECT_EQ(common["channel"], "");
    EXPECT_TRUE(common["is_vip"].isNull());
    EXPECT_TRUE(common["user_id"].isNull());
    EXPECT_EQ(common["cross_end_id"], "x7");
    EXPECT_EQ(common["mac"], "");
    EXPECT_EQ(common["os"], "Win");
    EXPECT_EQ(common["os_version"], "Debian x64");
    EXPECT_EQ(common["kit_type"], 1);
    EXPECT_EQ(document["actions"]["event_action"], "Launch");
    EXPECT_EQ(document["ts"].asInt64(), 1700000000123);
    // These two sections appear only when the payload has members for them, as the last part of
    // this test shows.
    EXPECT_FALSE(document.isMember("start"));
    EXPECT_FALSE(document.isMember("monitor"));

    // A payload that is not a JSON object gives the defaults.
    for (const char* malformed : {"", "not json", "[1,2]", "{\"pid\": "}) {
        // The cut-off "{\"pid\": " counts as no object at all; nothing is taken from its readable
        // part.
        const Json::Value fallback = parse(WebLog::BuildReportDocument(malformed, "", "", "os", 0));
        EXPECT_EQ(fallback["common"]["pid"], 0) << malformed;
        EXPECT_EQ(fallback["common"]["product"], "") << malformed;
        EXPECT_TRUE(fallback["common"]["rnclid"].isNull()) << malformed;
        EXPECT_TRUE(fallback["actions"].isNull()) << malformed;
    }

    const Json::Value monitored = parse(WebLog::BuildReportDocument(
        R"({"entry": "menu", "monitor_type": "crash", "monitor_start_time": 5000000000,
            "monitor_sub_pid": 7})",
        "", "", "os", 0));
    EXPECT_EQ(monitored["start"]["entry"], "menu");
    EXPECT_EQ(monitored["monitor"]["monitor_type"], "crash");
    // 5000000000 does not fit in 32 bits, so it must be carried and read as a 64-bit number.
    EXPECT_EQ(monitored["monitor"]["param"]["start_time"].asInt64(), 5000000000);
    EXPECT_EQ(monitored["monitor"]["param"]["error_time"].asInt64(), 0);
    EXPECT_EQ(monitored["monitor"]["param"]["ext"]["pid"], 7);
    EXPECT_EQ(monitored["monitor"]["param"]["ext"]["parent_pid"], 0);
    EXPECT_EQ(monitored["monitor"]["param"]["error_code"], "");
}

// Dashes are skipped and the first eight hex digits are read as one number. "12-34" has only four
// digits and gives no value, which differs from a serial of 0.
TEST(MachineIdentityTest, SerialIsTheFirstThirtyTwoBitsOfTheVolumeUuid) {
    EXPECT_EQ(platform::machine_identity::SerialOfUuid("1234-ABCD"), 0x1234ABCDu);
    EXPECT_EQ(platform::machine_identity::SerialOfUuid("0b2c3d4e-1111-2222-3333-444455556666"),
              0x0B2C3D4Eu);
    EXPECT_EQ(platform::machine_identity::SerialOfUuid("12-34"), std::nullopt);
    EXPECT_EQ(platform::machine_identity::SerialOfUuid(""), std::nullopt);
}

TEST(MachineIdentityTest, RouteToTheOutsideUsesTheLongestMatchingPrefix) {
    // 8.8.8.8 in network order, as the kernel's table writes it: 08080808.
    const uint32_t outside = 0x08080808;
    // Addresses and masks are in network byte order, so mask 000000FF covers the first byte:
    // 08080808 & 000000FF is 00000008, which matches vpn0. down0 has a longer mask, but its flags
    // are 0000, so the route is not up and is passed over.
    const std::string table =
        "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
        "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"
        "vpn0\t00000008\t00000000\t0001\t0\t0\t0\t000000FF\n"
        "down0\t08080808\t00000000\t0000\t0\t0\t0\tFFFFFFFF\n"
        "garbage line\n";
    EXPECT_EQ(platform::machine_identity::RouteInterface(table, outside), "vpn0");
    // Without vpn0 and the lines after it two default routes remain, and the lower metric wins:
    // 100 for eth0 against 600 for wlan0.
    const std::string defaults = table.substr(0, table.find("vpn0"));
    EXPECT_EQ(platform::machine_identity::RouteInterface(defaults, outside), "eth0");
    EXPECT_EQ(platform::machine_identity::RouteInterface("Iface\n", outside), "");
}

TEST(MachineIdentityTest, MacAddressIsTwelveUppercaseDigits) {
    EXPECT_EQ(platform::machine_identity::MacOfSysfsAddress("0a:1b:2c:3d:4e:5f"), "0A1B2C3D4E5F");
    // Exactly six pairs are required: five or eight give an empty string, and so does a digit
    // outside hex such as 'g'.
    EXPECT_EQ(platform::machine_identity::MacOfSysfsAddress("00:00:00:00:00"), "");
    EXPECT_EQ(platform::machine_identity::MacOfSysfsAddress("0a:1b:2c:3d:4e:5f:60:71"), "");
    EXPECT_EQ(platform::machine_identity::MacOfSysfsAddress("0a:1b:2c:3d:4e:5g"), "");
    EXPECT_EQ(platform::machine_identity::MacOfSysfsAddress(""), "");
}
