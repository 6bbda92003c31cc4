// The download-info query against the simulator's update service, the merge of its reply into
// the configuration record, the product-file fallback, and the two askers sharing the record.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/CConfigure/DownloadInfoQuery.h"
#include "src/FuntionImpl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"

namespace {

// The three ids mirror what SetUp puts in config: 1 from Language_id, 55 from Downloader_id and 3
// from Site_id. SoftWareID therefore carries the Downloader_id, not the Software_id that comes
// back in the reply.
constexpr const char* kQuery = "LanguageId=1&SoftWareID=55&SiteID=3";

class DownloadInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test goes on to query a
        // server that did not start.
        ASSERT_TRUE(sim.ok());
        // Unattended: the usage events of the query are not sent from the test process.
        sim.useForThisProcess("AutoRun=1\n");
        // The length matters: the simulator's reply describes this file, and the first test
        // expects Filesize to be 5000.
        sim.putFile("package.exe", std::string(5000, 'p'));
        sim.setUpdatePackage("package.exe");
        config.Language_id = 1;
        config.Downloader_id = 55;
        config.Site_id = 3;
    }
    // The tail of the query depends on the machine running the test, so expected URLs and log
    // lines append this instead of fixing one form.
    std::string suffix() const { return FuntionImpl::IsWow64() ? "&package_type=2" : ""; }

    // Declared before config, so it is destroyed after it, and the server outlives the record that
    // queries it.
    bltest::SimServer sim;
    CConfigure config;
};

TEST_F(DownloadInfoTest, ValidReplyOverHttpsFillsTheRecord) {
    bltest::LogCapture log;
    // Loading takes two steps: this call fetches the reply and stores its text in downloadInfoXml,
    // and parseDownloadInfoXml below merges that text into the fields. The argument true gives the
    // "(Sync)" log lines, false the "(Async)" ones.
    ASSERT_EQ(config.getDownloadInfoXml(true), 1);
    EXPECT_EQ(config.getRequestUrl(), sim.httpsBase() + "/queryDownloaderV2?" + kQuery + suffix());
    EXPECT_EQ(
        log.countStartingWith(" GetDownloaderInfoV2(Sync)..." + std::string(kQuery) + suffix()), 1);
    EXPECT_EQ(log.countStartingWith(" getDownloadInfoXml: " + std::string(kQuery) + suffix()), 1);
    EXPECT_EQ(log.countStartingWith(" GetDownloaderInfo(Sync) return 0, len="), 1);

    ASSERT_EQ(config.parseDownloadInfoXml(), 1);
    // A parse that succeeds leaves loadState at 2, and one that fails leaves it at 1; later tests
    // use this to tell whether a record was filled.
    EXPECT_EQ(config.loadState, 2);
    EXPECT_EQ(config.loadSource, ConfigSource::Xml);
    EXPECT_EQ(config.Software_id, 101);
    EXPECT_EQ(config.Filesize, 5000);
    EXPECT_EQ(config.Software_name, L"Kelvo Snapword");
    EXPECT_EQ(config.Software_version, L"1.0.0.0");
    EXPECT_EQ(config.Process_name, L"Kelvo Snapword.exe");
    const std::wstring url = platform::Widen(sim.httpsBase() + "/files/package.exe");
    EXPECT_EQ(config.Download_url, url);
    EXPECT_EQ(config.Extra_download_url, url);
    // Download_url, then Extra_download_url: the same package.
    EXPECT_EQ(config.downloadUrls, (std::vector<std::wstring>{url, url}));
}

TEST_F(DownloadInfoTest, TestEnvAsksThePlainHttpService) {
    // AutoRun is given again with TestEnv, so the usage events stay off whether this call replaces
    // the earlier settings or adds to them.
    sim.useForThisProcess("TestEnv=1\nAutoRun=1\n");
    ASSERT_EQ(config.getDownloadInfoXml(false), 1);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // URL begins with this prefix.
    EXPECT_EQ(config.getRequestUrl().rfind(sim.httpBase() + "/queryDownloaderV2?", 0), 0u);
    // The server's own list confirms the scheme independently of the URL the record reports. Each
    // test has its own simulator, so entry 0 belongs to this query.
    EXPECT_EQ(sim.requests("/queryDownloaderV2")[0]["scheme"].asString(), "http");
}

TEST_F(DownloadInfoTest, RepliesAreAcceptedOnlyWithACompleteElement) {
    struct Case {
        std::string mode;
        // What getDownloadInfoXml returns; parsed is what parseDownloadInfoXml returns afterwards.
        // "malformed" is the one case where they differ: the text is accepted and stored, but does
        // not parse as XML.
        int received;
        int parsed;
    };
    const Case cases[] = {
        {"decl", 1, 1},  {"huge", 0, 0},   {"attr", 0, 0}, {"malformed", 1, 0}, {"truncated", 0, 0},
        {"empty", 0, 0}, {"binary", 0, 0}, {"404", 0, 0},  {"drop", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new record for each case, because a failed query keeps the earlier document. With a
        // shared one, "huge" would parse the text left by "decl" and return 1 instead of 0.
        CConfigure record;
        sim.setUpdateMode(c.mode);
        EXPECT_EQ(record.getDownloadInfoXml(true), c.received);
        EXPECT_EQ(record.parseDownloadInfoXml(), c.parsed);
        EXPECT_EQ(record.loadState, c.parsed == 1 ? 2 : 1);
        if (c.mode == "decl") {
            // The stored text starts at the element itself, so whatever the reply carried before
            // it has been cut off.
            EXPECT_EQ(std::string(record.downloadInfoXml.get()).rfind("<Downloader>", 0), 0u);
        }
    }
}

TEST_F(DownloadInfoTest, AFailedReplyKeepsTheEarlierDocument) {
    ASSERT_EQ(config.getDownloadInfoXml(true), 1);
    // Copied into a string, because a pointer into the buffer would dangle if the second query
    // replaced it.
    const std::string earlier = config.downloadInfoXml.get();
    sim.setUpdateMode("truncated");
    EXPECT_EQ(config.getDownloadInfoXml(true), 0);
    EXPECT_EQ(std::string(config.downloadInfoXml.get()), earlier);
}

TEST_F(DownloadInfoTest, ATimedOutQueryReturnsNothing) {
    sim.setUpdateMode("slow:8000");
    bltest::LogCapture log;
    EXPECT_EQ(config.getDownloadInfoXml(false), 0);
    EXPECT_EQ(log.countStartingWith(" GetDownloaderInfo(Async) return 28, len=0"), 1);
    // No earlier query succeeded on this record, so there is no kept document to parse and the
    // result is 0.
    EXPECT_EQ(config.parseDownloadInfoXml(), 0);
}

TEST(DownloadInfoParseTest, AppliesEveryFieldRule) {
    CConfigure config;
    config.Downloader_id = 7;
    config.Site_id = 9;
    const std::string longName(300, 'n');
    // The pieces differ in how line breaks are written. A character reference such as &#13;
    // survives XML parsing as a real carriage return, while a raw \r\n is normalised to \n, so
    // both forms are needed to see what each field strips.
    const std::string xml =
        "<Downloader><Downloader_id>x12</Downloader_id><Site_id></Site_id>"
        "<Software_id>31</Software_id><Software_name>" +
        longName +
        "</Software_name>"
        "<Software_name>Kelvo \xe2\x98\x85 " +
        longName +
        "</Software_name>"
        "<Download_url>https://files.example.com/a&#13;&#10;b.exe\r\n</Download_url>"
        "<Extra_download_url>https://dl.example.com/x.exe</Extra_download_url>"
        "<Process_name>kel\nvo.exe</Process_name><Md5>ab&#13;&#10;cd</Md5>"
        "<Install_url></Install_url><Filesize>3221225472</Filesize><Unknown>1</Unknown>"
        "<Downloader_type>2</Downloader_type><Language_id>5</Language_id></Downloader>";
    // Set beforehand to show that an empty element clears a text field, whereas the empty Site_id
    // leaves its number at 9.
    config.Install_url = L"before";
    config.downloadUrls = {L"https://kept.example.com/k.exe"};
    // make_unique zero-fills the array, so the extra byte is the terminator that the copy below
    // does not write.
    config.downloadInfoXml = std::make_unique<char[]>(xml.size() + 1);
    std::copy(xml.begin(), xml.end(), config.downloadInfoXml.get());

    ASSERT_EQ(config.parseDownloadInfoXml(), 1);
    EXPECT_EQ(config.Downloader_id, 7);  // not a number: unchanged
    EXPECT_EQ(config.Site_id, 9);        // no text: unchanged
    EXPECT_EQ(config.Software_id, 31);
    EXPECT_EQ(config.Software_name.size(), 259u);  // the later element wins, cut at 259
    // The three UTF-8 bytes e2 98 85 become the single character U+2605, so "Kelvo ", the star and
    // a space make exactly 8 characters. The first Software_name element would have started with
    // n's.
    EXPECT_EQ(config.Software_name.substr(0, 8), L"Kelvo \u2605 ");
    // Line breaks are removed even inside the address, so "a", CR, LF, "b.exe" becomes "ab.exe".
    // Process_name is treated the same way, but Md5 keeps its inner CR LF.
    EXPECT_EQ(config.Download_url, L"https://files.example.com/ab.exe");
    EXPECT_EQ(config.Process_name, L"kelvo.exe");
    EXPECT_EQ(config.Md5, L"ab\r\ncd");
    EXPECT_EQ(config.Install_url, L"");
    // Above 2147483647, the largest signed 32-bit value, so the size has to be read and kept in 64
    // bits.
    EXPECT_EQ(config.Filesize, 3221225472LL);
    EXPECT_EQ(config.Downloader_type, 2);
    EXPECT_EQ(config.Language_id, 0);  // never taken from the reply
    // Appended, CDN addresses left out.
    EXPECT_EQ(config.downloadUrls,
              (std::vector<std::wstring>{L"https://kept.example.com/k.exe",
                                         L"https://files.example.com/ab.exe"}));
}

TEST(DownloadInfoParseTest, DigestsAreTrimmedAndNumbersAreStrictlyDecimal) {
    struct Case {
        std::string text;
        int64_t expected;  // the field keeps 7 when the text is not a decimal number
    };
    const Case cases[] = {
        {"12", 12}, {" 12\r\n", 12}, {"-3", -3}, {"12abc", 7}, {"0x10", 7},
        {"1e3", 7}, {"+5", 7},       {"1 2", 7}, {"", 7},      {"99999999999", 7},
    };
    for (const Case& c : cases) {
        // The same text goes into a narrow and a wide number field, so one table covers both
        // ranges.
        const std::string xml = "<Downloader><Software_id>" + c.text + "</Software_id><Filesize>" +
                                c.text + "</Filesize><Md5>\r\n0123abcd\r\n</Md5>" +
                                "<Md5_extra>4567 \n</Md5_extra></Downloader>";
        CConfigure config;
        // 7 is a value no lenient conversion of the table's texts would give: reading just the
        // leading digits of "12abc" would yield 12, and of "1 2" would yield 1. Finding 7
        // afterwards proves the text was refused.
        config.Software_id = 7;
        config.Filesize = 7;
        config.downloadInfoXml = std::make_unique<char[]>(xml.size() + 1);
        std::copy(xml.begin(), xml.end(), config.downloadInfoXml.get());
        // A refused number does not reject the document; the parse still returns 1 and the other
        // fields are filled.
        ASSERT_EQ(config.parseDownloadInfoXml(), 1) << c.text;
        // 99999999999 does not fit 32 bits, so Software_id keeps 7 while Filesize takes the full
        // value.
        EXPECT_EQ(config.Software_id, c.text == "99999999999" ? 7 : c.expected) << c.text;
        EXPECT_EQ(config.Filesize, c.text == "99999999999" ? 99999999999LL : c.expected) << c.text;
        EXPECT_EQ(config.Md5, L"0123abcd");
        EXPECT_EQ(config.Md5_extra, L"4567");
    }
}

TEST(DownloadInfoParseTest, NothingOrBrokenXmlLeavesTheRecordUnloaded) {
    for (const std::string xml : {"", "<Downloader><a></Downloader>", "<Downloader"}) {
        CConfigure config;
        // Starts as loaded, so the check for 1 shows that a failed parse actively takes the state
        // back.
        config.loadState = 2;
        // The empty case leaves downloadInfoXml unset, which covers a parse with no document at
        // all rather than one with empty text.
        if (!xml.empty()) {
            config.downloadInfoXml = std::make_unique<char[]>(xml.size() + 1);
            std::copy(xml.begin(), xml.end(), config.downloadInfoXml.get());
        }
        EXPECT_EQ(config.parseDownloadInfoXml(), 0) << xml;
        EXPECT_EQ(config.loadState, 1);
    }
}

TEST(DownloadInfoFallbackTest, ProductRowsReplaceTheDownloadInformation) {
    const std::map<std::wstring, std::wstring> rows = {
        {L"Downloader_id", L"77"},
        {L"Software_name", L"Kelvo Snapword"},
        {L"Download_url", L"https://pkg.example.com/p.exe\r\n"},
        {L"Extra_download_url", L"https://cdn.example.com/p.exe"},
        {L"Md5", L"0123"},
        {L"Filesize", L"123456"},
    };
    CConfigure config;
    config.Software_version = L"old";
    config.Md5_extra = L"kept";
    config.downloadUrls = {L"https://old.example.com/x"};
    // Rows are fetched through a callback that returns nullopt for a missing key. Some fields are
    // reset first: Software_version ends up empty without a row, while Md5_extra keeps its value.
    ASSERT_EQ(config.loadDownloadInfoFromSkin(
                  [&rows](std::wstring_view key) -> std::optional<std::wstring> {
                      // The map compares wstring keys, so the view has to be turned into a string
                      // before the lookup.
                      auto found = rows.find(std::wstring(key));
                      if (found == rows.end())
                          return std::nullopt;
                      return found->second;
                  }),
              1);
    EXPECT_EQ(config.loadState, 2);
    EXPECT_EQ(config.loadSource, ConfigSource::File);
    EXPECT_EQ(config.Downloader_type, 1);
    EXPECT_EQ(config.Downloader_id, 77);
    EXPECT_EQ(config.Software_version, L"");  // reset, no row
    EXPECT_EQ(config.Md5_extra, L"kept");     // not reset, no row
    EXPECT_EQ(config.Filesize, 123456);
    // The list is replaced here, where the XML path appends to it, and the trailing CR LF stays,
    // where the XML path removes it. The cdn address is left out in both.
    EXPECT_EQ(config.downloadUrls, std::vector<std::wstring>{L"https://pkg.example.com/p.exe\r\n"});
}

TEST(DownloadInfoQueryTest, RequestPathCarriesThePackageTypeOnlyOn64Bit) {
    // The flag is an argument, so both forms can be checked on any machine, unlike the fixture's
    // suffix, which follows the machine it runs on.
    EXPECT_EQ(DownloadInfoPathAndQuery(1, 55, 3, true),
              "/queryDownloaderV2?LanguageId=1&SoftWareID=55&SiteID=3&package_type=2");
    EXPECT_EQ(DownloadInfoPathAndQuery(1, 55, 3, false),
              "/queryDownloaderV2?LanguageId=1&SoftWareID=55&SiteID=3");
}

TEST(CdnKindTest, ClassifiesTheHostOfAPackageUrl) {
    CConfigure config;
    // Matching ignores letter case, as the first row shows. The dl. and cdn. hosts that yield 10
    // are the kind left out of downloadUrls in the parse and row tests, while files.example.com
    // yields 11 and is kept there. The two mirror hosts are read from the settings, so these rows
    // follow the configured values.
    const std::pair<std::wstring, int> cases[] = {
        {L"https://DL.Example.com/p.exe", 10},
        {L"https://cdn.example.com/p.exe", 10},
        {L"https://nodot/p.exe", 10},
        {L"https://host.example.com", 10},  // no '/' after the host: no host
        {L"https://" + platform::Widen(ServiceSettings::Get(service_keys::kMirrorAliHost)) +
             L"/p.exe",
         12},
        {L"https://oss-aliyun.example.net/p.exe", 12},
        {L"https://" + platform::Widen(ServiceSettings::Get(service_keys::kMirrorAwsHost)) +
             L"/p.exe",
         13},
        {L"https://files.example.com/p.exe", 11},
    };
    for (const auto& [url, kind] : cases) {
        EXPECT_EQ(config.getCdnKind(url), kind) << platform::Narrow(url);
    }
}

TEST_F(DownloadInfoTest, PrefetchLeavesTheRecordAloneOnceTheWorkerStarted) {
    // The delayed reply leaves time for the flag to be set before the prefetch could merge
    // anything.
    sim.setUpdateMode("slow:300");
    std::atomic<bool> workerStarted{false};
    bltest::LogCapture log;
    std::thread prefetch([&] { PrefetchDownloadInfo(config, workerStarted); });
    // Nothing orders this against the new thread, so the flag may be seen before or during the
    // query. Either way exactly one abandon line is expected and the record must stay unfilled.
    workerStarted = true;
    prefetch.join();
    EXPECT_EQ(log.countStartingWith(" GetDownloaderInfo(Async) abandon"), 1);
    std::lock_guard guard(config.lock);
    EXPECT_EQ(config.loadState, 1);
}

TEST_F(DownloadInfoTest, PrefetchAndWorkerQueryingAtOnceLeaveOneConsistentRecord) {
    const std::map<std::wstring, std::wstring> rows = {{L"Software_name", L"From rows"}};
    CConfigure::ProductRows productRows =
        [&rows](std::wstring_view key) -> std::optional<std::wstring> {
        auto found = rows.find(std::wstring(key));
        if (found == rows.end())
            return std::nullopt;
        return found->second;
    };
    // The slow and valid replies must end in the XML record whichever thread gets there first; 404
    // forces the fallback to the product rows.
    for (const char* mode : {"slow:100", "valid", "404"}) {
        SCOPED_TRACE(mode);
        sim.setUpdateMode(mode);
        CConfigure record;
        record.Downloader_id = 55;
        std::atomic<bool> workerStarted{false};
        int timerCalls = 0;
        std::thread prefetch([&] { PrefetchDownloadInfo(record, workerStarted); });
        std::thread worker([&] {
            CompleteDownloadInfo(record, workerStarted, productRows,
                                 [&timerCalls](bool) { ++timerCalls; });
        });
        prefetch.join();
        worker.join();
        std::lock_guard guard(record.lock);
        EXPECT_EQ(record.loadState, 2);
        // How the two threads interleave decides whether the callback runs, so none or two calls
        // are accepted, but never a single one. The join above orders the worker's writes before
        // this read.
        EXPECT_TRUE(timerCalls == 0 || timerCalls == 2);
        if (std::string(mode) == "404") {
            EXPECT_EQ(record.loadSource, ConfigSource::File);
            EXPECT_EQ(record.Software_name, L"From rows");
        } else {
            EXPECT_EQ(record.loadSource, ConfigSource::Xml);
            EXPECT_EQ(record.Software_name, L"Kelvo Snapword");
            // Parsing appends Download_url and Extra_download_url, so a second parse of the same
            // reply would leave 4 entries.
            EXPECT_EQ(record.downloadUrls.size(), 2u);  // parsed once, not twice
        }
    }
}

// The worker reads the product rows through the UI thread, which takes the record's lock for
// banners: the rows are read while the lock is free, so neither thread waits for the other.
TEST_F(DownloadInfoTest, WorkerReadsTheProductRowsWithoutHoldingTheRecordsLock) {
    // With no usable reply, CompleteDownloadInfo has to fall back to the product rows, which is
    // the path under test.
    sim.setUpdateMode("404");
    std::atomic<int> rowsRead{0};
    std::atomic<int> readUnderLock{0};
    const CConfigure::ProductRows rowsOnAnotherThread =
        [&](std::wstring_view key) -> std::optional<std::wstring> {
        std::optional<std::wstring> text;
        // Stands in for the UI thread: it needs the lock (as the banner carousel does) to
        // answer.
        std::thread ui([&] {
            if (config.lock.try_lock()) {
                config.lock.unlock();
            } else {
                ++readUnderLock;
            }
            if (key == L"Software_name") {
                text = L"From rows";
            } else if (key == L"Download_url") {
                text = L"https://mirror.example/files/package.exe";
            }
        });
        ui.join();
        ++rowsRead;
        // Written by the other thread, but read only after its join, so it needs no lock of its
        // own.
        return text;
    };
    std::atomic<bool> workerStarted{false};
    CompleteDownloadInfo(config, workerStarted, rowsOnAnotherThread, nullptr);
    // Without this, the zero below would also hold if no row had been read.
    EXPECT_GT(rowsRead, 0);
    EXPECT_EQ(readUnderLock, 0);
    std::lock_guard guard(config.lock);
    EXPECT_EQ(config.loadSource, ConfigSource::File);
    EXPECT_EQ(config.Software_name, L"From rows");
    EXPECT_EQ(config.downloadUrls,
              std::vector<std::wstring>{L"https://mirror.example/files/package.exe"});
    EXPECT_EQ(config.Site_id, 3);  // a missing row leaves its field alone
}

}  // namespace
