// The service simulator's own promises: other tests build on its ranges, faults and record.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/IniFile.h"
#include "tests/support/SimServer.h"

namespace {

// The two results are independent: an HTTP error such as 404 still leaves code at CURLE_OK, while
// a body cut short gives CURLE_PARTIAL_FILE beside a status of 200.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;
    std::string body;
};

// Serves as libcurl's callback for body and headers alike. It may run many times in one transfer,
// so it appends, and it must return the full byte count because libcurl aborts the transfer on any
// other value.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A null range asks for the whole file; otherwise the text goes in without "bytes=", which libcurl
// adds itself. Redirects are not followed, so one call makes one request.
Reply Get(const std::string& url, const std::string& ca, const char* range = nullptr) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A reply that never ends fails after 20 seconds instead of hanging the test run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (range != nullptr)
        curl_easy_setopt(curl, CURLOPT_RANGE, range);
    reply.code = curl_easy_perform(curl);
    // Must be read before the cleanup frees the handle; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

// The bytes depend on their position, so a range served from the wrong offset shows up: bytes 10
// to 19 are "klmnopqrst". The pattern repeats every 26 bytes.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

class SimServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        sim.putFile("pkg.bin", Pattern(100000));
    }
    bltest::SimServer sim;
};

TEST_F(SimServerTest, ServesRangesOverHttpsWithItsTestCa) {
    Reply reply = Get(sim.httpsUrl("/files/pkg.bin"), sim.caPath(), "10-19");
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, Pattern(100000).substr(10, 10));
    // Both ends of a range are inclusive, so 10-19 is ten bytes. The line end in the search pins
    // the total, which could otherwise be the start of a longer number.
    EXPECT_NE(reply.headers.find("Content-Range: bytes 10-19/100000\r\n"), std::string::npos);

    Reply whole = Get(sim.httpUrl("/files/pkg.bin"), sim.caPath());
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 100000u);
    EXPECT_EQ(Get(sim.httpUrl("/files/missing"), sim.caPath()).status, 404);
    EXPECT_EQ(Get(sim.httpUrl("/files/../ca.pem"), sim.caPath()).status, 404);
}

TEST_F(SimServerTest, PlaysTheRequestedFaults) {
    // A null range requests the whole file, and an empty header means that no header is checked
    // for that row.
    struct Case {
        std::string path;
        const char* range;
        CURLcode code;
        long status;
        size_t bodySize;
        std::string header;
    };
    // A fault is asked for either in the query, as sim_name=value, or in a path prefix, as
    // /fault/name=value. A drop of 5000 announces the full 100000 bytes but ends after 5000, hence
    // CURLE_PARTIAL_FILE. A false total of 7 changes the header alone: all 100 bytes of 0-99 still
    // come. An unknown fault name is answered with 400, so a misspelt one cannot pass unnoticed.
    const Case cases[] = {
        {"/files/pkg.bin?sim_drop=5000", nullptr, CURLE_PARTIAL_FILE, 200, 5000, ""},
        {"/fault/drop=10/files/pkg.bin", "0-99", CURLE_PARTIAL_FILE, 206, 10, ""},
        {"/files/pkg.bin?sim_total=7", "0-99", CURLE_OK, 206, 100, "Content-Range: bytes 0-99/7"},
        {"/files/pkg.bin?sim_ignore_range=1", "0-99", CURLE_OK, 200, 100000, ""},
        {"/fault/status=503/files/pkg.bin", nullptr, CURLE_OK, 503, 21, ""},
        {"/files/pkg.bin?sim_cf=LAX/HIT", "0-0", CURLE_OK, 206, 1, "CF-RAY: 7d3c9a1b2e4f5a6b-LAX"},
        {"/fault/cf=FRA:MISS/files/pkg.bin", "0-0", CURLE_OK, 206, 1, "CF-Cache-Status: MISS"},
        {"/files/pkg.bin?sim_xcache=HIT%20from%20edge", "0-0", CURLE_OK, 206, 1,
         "X-Cache: HIT from edge"},
        {"/files/pkg.bin?sim_stall=200&sim_stall_at=50", "0-99", CURLE_OK, 206, 100, ""},
        {"/files/pkg.bin?sim_bogus=1", nullptr, CURLE_OK, 400, 21, ""},
        {"/files/pkg.bin", "200000-", CURLE_OK, 416, 22, "Content-Range: bytes */100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reply reply = Get(sim.httpUrl(c.path), sim.caPath(), c.range);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.size(), c.bodySize);
        if (!c.header.empty()) {
            EXPECT_NE(reply.headers.find(c.header + "\r\n"), std::string::npos) << reply.headers;
        }
    }
}

TEST_F(SimServerTest, FaultWithTimesAppliesOnlyToTheFirstRequestsUntilReset) {
    const std::string url = sim.httpUrl("/files/pkg.bin?sim_status=500&sim_times=1");
    EXPECT_EQ(Get(url, sim.caPath()).status, 500);
    // The same address is used up after one fault and then serves the file normally; reset()
    // starts the count again.
    EXPECT_EQ(Get(url, sim.caPath()).status, 200);
    sim.reset();
    EXPECT_EQ(Get(url, sim.caPath()).status, 500);
}

TEST_F(SimServerTest, RecordsRequestsAndClearsTheRecordOnReset) {
    Get(sim.httpsUrl("/files/pkg.bin?x=1"), sim.caPath(), "0-9");
    // The redirect answer is not followed, which keeps the record at two entries.
    Get(sim.httpUrl("/redirect/1/files/pkg.bin"), sim.caPath());
    Json::Value all = sim.requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["scheme"].asString(), "https");
    EXPECT_EQ(all[0]["path"].asString(), "/files/pkg.bin");
    EXPECT_EQ(all[0]["query"]["x"].asString(), "1");
    EXPECT_EQ(all[0]["headers"]["Range"].asString(), "bytes=0-9");
    EXPECT_EQ(sim.requests("/redirect/").size(), 1u);
    sim.reset();
    EXPECT_EQ(sim.requests().size(), 0u);
}

TEST_F(SimServerTest, UpdateServiceRepliesAsConfigured) {
    sim.setUpdatePackage("pkg.bin");
    Reply valid =
        Get(sim.httpUrl("/queryDownloaderV2?LanguageId=1&SoftWareID=42&SiteID=7"), sim.caPath());
    EXPECT_NE(valid.body.find("<Downloader_id>42</Downloader_id>"), std::string::npos);
    EXPECT_NE(valid.body.find("<Filesize>100000</Filesize>"), std::string::npos);
    // The closing "</" makes sure that nothing follows the file name in the address.
    EXPECT_NE(valid.body.find("<Download_url>" + sim.httpBase() + "/files/pkg.bin</"),
              std::string::npos);

    sim.setUpdateMode("404");
    EXPECT_EQ(Get(sim.httpUrl("/queryDownloaderV2"), sim.caPath()).status, 404);
    // A configured reply takes over from the 404 mode set just before, and {https} in it is
    // replaced by the simulator's own https base.
    sim.setUpdateReply("<Downloader><Download_url>{https}/x</Download_url></Downloader>");
    EXPECT_EQ(Get(sim.httpUrl("/queryDownloaderV2"), sim.caPath()).body,
              "<Downloader><Download_url>" + sim.httpsBase() + "/x</Download_url></Downloader>");
    // The query parameter changes the form of this one answer, although a reply with a Downloader
    // element is still configured.
    EXPECT_EQ(Get(sim.httpUrl("/queryDownloaderV2?sim_reply=attr"), sim.caPath())
                  .body.find("<Downloader>"),
              std::string::npos);
}

TEST_F(SimServerTest, SettingsFilePointsEveryServiceAtTheSimulator) {
    std::string path = sim.writeSettings(sim.dir() + "/../app/bl-downloader", "TestEnv=1");
    auto ini = platform::IniFile::Load(path);
    // Stops here on a failed load, since the lines below dereference the optional.
    ASSERT_TRUE(ini.has_value());
    EXPECT_EQ(ini->value("Settings", "TestEnv"), "1");
    // The two update services get different bases, https and http, so mixing them up would fail
    // the test.
    EXPECT_EQ(ini->value("Services", "UpdateService"), sim.httpsBase());
    EXPECT_EQ(ini->value("Services", "UpdateServiceTest"), sim.httpBase());
    EXPECT_EQ(ini->value("Services", "CaBundle"), sim.caPath());
}

}  // namespace
