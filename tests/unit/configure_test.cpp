/*
 * Exercises the configuration object: parsing of colours and separated lists, loading of product
 * rows, the region ban, cached links and banners, and the printed summary. Loading takes a lookup
 * function, so the tests feed it from an in-memory map. Two tests change process-wide state, the
 * locale variables and the default logger, and their closing lines undo that because other tests
 * in the process share it.
 */
#include "src/CConfigure/CConfigure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "platform/Log.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

using Rows = std::map<std::wstring, std::wstring>;

// The lambda holds its own copy of the map, so it stays valid after the temporary passed by a
// caller is gone. A missing key gives nullopt, which is distinct from a row whose text is empty.
CConfigure::ProductRows RowsFrom(const Rows& rows) {
    return [rows](std::wstring_view key) -> std::optional<std::wstring> {
        auto found = rows.find(std::wstring(key));
        if (found == rows.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(ConfigureNumbers, ThemeColorWithOrWithoutHash) {
    struct Case {
        const wchar_t* text;
        uint32_t expected;
    };
    // At most one "#" is dropped, then hex digits are read up to the first other character:
    // "#12zz" gives 0x12, while the second "#" of "##12" ends the read at once. ui::ParseColor
    // accepts repeated "#", so the two parsers are not interchangeable.
    const Case cases[] = {
        {L"#FF8BD06B", 0xFF8BD06Bu},
        {L"FF8BD06B", 0xFF8BD06Bu},
        {L"#ff8bd06b", 0xFF8BD06Bu},
        {L"", 0},
        {L"#", 0},
        {L"#12zz", 0x12},
        {L"##12", 0},
        {L"FFFFFFFFFF", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CConfigure::ParseColor(c.text), c.expected) << platform::Narrow(c.text);
    }
}

TEST(ConfigureLists, SplitKeepsEmptyPieces) {
    using V = std::vector<std::string>;
    // Each separator yields one more piece, so "#" gives two empty ones. Empty text is the
    // exception: it gives no pieces, not a single empty one.
    EXPECT_EQ(CConfigure::SplitList(L"en#", L'#'), (V{"en", ""}));
    EXPECT_EQ(CConfigure::SplitList(L"", L'#'), V{});
    EXPECT_EQ(CConfigure::SplitList(L"#", L'#'), (V{"", ""}));
    EXPECT_EQ(CConfigure::SplitList(L"en#ja", L'#'), (V{"en", "ja"}));
    EXPECT_EQ(CConfigure::SplitList(L"CN,,RU", L','), (V{"CN", "", "RU"}));
}

TEST(ConfigureLoad, ReadsTheWindowStartRowsOnly) {
    CConfigure config;
    // Set beforehand so that reading the Software_version row would show up as "9.9" replacing
    // this value.
    config.Software_version = L"kept";
    config.loadProductSettings(RowsFrom({
        {L"Downloader_id", L"582"},
        {L"Site_id", L"188"},
        {L"Language_id", L"1033"},
        {L"Gif_duration", L"3"},
        {L"NeedStart_flag", L"1"},
        {L"admin_flag", L"abc"},
        {L"Software_name", L"Kelvo Snapword"},
        {L"Software_version", L"9.9"},  // read by the skin fallback, not at window start
        {L"Software_id", L"77"},
        {L"Extra_download_url", L"https://127.0.0.1/files/snapword_kelvo.exe"},
        {L"theme_color", L"#FF8BD06B"},
        {L"Language_str", L"en#zh-cn#de"},
        {L"MainPid", L"4159"},
        {L"PrivacyUrl", L"https://example.test/privacy"},
        {L"LicenseUrl", L"https://example.test/license"},
        {L"IsToolkit", L"0"},
        {L"StartSubProgram", L"2"},
        {L"ForbidCountries", L"KP,IR"},
    }));
    EXPECT_EQ(config.Downloader_id, 582);
    EXPECT_EQ(config.Site_id, 188);
    EXPECT_EQ(config.Language_id, 1033);
    EXPECT_EQ(config.Gif_duration, 3);
    EXPECT_EQ(config.NeedStart_flag, 1);
    // Text without leading digits loads as 0 and doesn't stop the rows after it from loading.
    EXPECT_EQ(config.admin_flag, 0);
    EXPECT_EQ(config.Software_name, L"Kelvo Snapword");
    EXPECT_EQ(config.Software_version, L"kept");
    // A row with 77 is supplied, but this load doesn't read it, so the field keeps its initial 0.
    EXPECT_EQ(config.Software_id, 0);
    EXPECT_EQ(config.Extra_download_url, L"https://127.0.0.1/files/snapword_kelvo.exe");
    EXPECT_EQ(config.theme_color, 0xFF8BD06Bu);
    EXPECT_EQ(config.languages, (std::vector<std::string>{"en", "zh-cn", "de"}));
    EXPECT_EQ(config.MainPid, 4159);
    EXPECT_EQ(config.StartSubProgram, 2);
    EXPECT_EQ(config.forbidCountries, (std::vector<std::string>{"KP", "IR"}));
    EXPECT_TRUE(config.isForbiddenCountry(L"IR"));
    // Country codes match by exact case, so callers must pass them as the row spells them.
    EXPECT_FALSE(config.isForbiddenCountry(L"ir"));
    EXPECT_FALSE(config.isForbiddenCountry(L""));
    // Loading rows sets loadState but leaves loadSource at None. No row supplies Downloader_type,
    // so its 3 comes from the object itself.
    EXPECT_EQ(config.loadState, 1);
    EXPECT_EQ(config.loadSource, ConfigSource::None);
    EXPECT_EQ(config.Downloader_type, 3);
}

TEST(ConfigureLoad, AbsentRowsKeepFieldsButEmptyTheLists) {
    CConfigure config;
    config.Downloader_id = 5;
    config.Software_name = L"before";
    config.languages = {"en"};
    config.forbidCountries = {"CN"};
    // A missing row leaves a number or string as it was but clears a list, so languages from an
    // earlier load don't survive a load without that row.
    config.loadProductSettings(RowsFrom({}));
    EXPECT_EQ(config.Downloader_id, 5);
    EXPECT_EQ(config.Software_name, L"before");
    EXPECT_TRUE(config.languages.empty());
    EXPECT_TRUE(config.forbidCountries.empty());
}

TEST(ConfigureRegion, RegionComesFromTheUserLocaleAndDecidesTheBan) {
    struct Case {
        const char* lang;
        const wchar_t* region;
        bool forbidden;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", L"JP", false},
        {"fa_IR.UTF-8", L"IR", true},
        {"C", L"", false},
    };
    CConfigure config;
    config.forbidCountries = {"KP", "IR"};
    const char* saved[] = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"};
    std::vector<std::pair<std::string, std::string>> restore;
    // LC_ALL and LC_MESSAGES take precedence over LANG, so an inherited value would mask the one
    // each case sets. Only variables that were set are recorded; the rest stay unset afterwards.
    for (const char* name : saved) {
        if (const char* value = std::getenv(name)) {
            restore.emplace_back(name, value);
        }
        unsetenv(name);
    }
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        const std::wstring region = config.GetSystemRegion();
        EXPECT_EQ(region, c.region) << c.lang;
        // The region is the part after the underscore, "IR" in "fa_IR.UTF-8". "C" has none, and an
        // empty region counts as not forbidden.
        EXPECT_EQ(!region.empty() && config.isForbiddenCountry(region), c.forbidden) << c.lang;
    }
    // Cleared first, so the last case's value doesn't linger when LANG was unset at the start.
    unsetenv("LANG");
    for (const auto& [name, value] : restore) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

TEST(ConfigureLists, DownloaderAndSiteLists) {
    CConfigure config;
    for (int id : {67, 68, 69, 128, 135, 157, 169, 226, 263, 285}) {
        config.Downloader_id = id;
        EXPECT_TRUE(config.inExtraTextDownloaderList()) << id;
    }
    // Near misses: 129 sits beside the listed 128, and -67 is 67 with its sign flipped.
    for (int id : {0, 129, 582, -67}) {
        config.Downloader_id = id;
        EXPECT_FALSE(config.inExtraTextDownloaderList()) << id;
    }
    for (int id : {54, 93, 118, 127, 133, 290}) {
        config.Site_id = id;
        EXPECT_TRUE(config.inSpecialSiteList()) << id;
    }
    for (int id : {0, 188, 55}) {
        config.Site_id = id;
        EXPECT_FALSE(config.inSpecialSiteList()) << id;
    }
}

TEST(ConfigureCaches, PrivacyLinksFallBackToTheProductDefaults) {
    CConfigure config;
    config.PrivacyUrl = L"default-privacy";
    config.LicenseUrl = L"default-license";
    EXPECT_EQ(config.getPrivacyLink("x"), L"default-privacy");
    EXPECT_EQ(config.getLicenseLink("x"), L"default-license");

    // Fallback works per link: an empty privacy link counts as absent while the licence stored in
    // the same call is used.
    config.setPrivacyLinks("en", L"", L"en-license");
    EXPECT_EQ(config.getPrivacyLink("en"), L"default-privacy");
    EXPECT_EQ(config.getLicenseLink("en"), L"en-license");

    // A second call for the same key replaces both links and doesn't merge them, so the empty
    // licence removes "en-license" and the default returns.
    config.setPrivacyLinks("en", L"en-privacy", L"");
    EXPECT_EQ(config.getPrivacyLink("en"), L"en-privacy");
    EXPECT_EQ(config.getLicenseLink("en"), L"default-license");
}

TEST(ConfigureCaches, BannerRecordsAreCopiedAndAbsentOnesEntered) {
    CConfigure config;
    BannerInfo info{L"pic", L"jump", L"prompt", L"/tmp/1.png", 1};
    config.setBannerInfo(1, info);
    // Changes the caller's object after storing it; the cached record must not follow.
    info.prompt = L"changed";
    const BannerInfo stored = config.getBannerInfo(1);
    EXPECT_EQ(stored.prompt, L"prompt");
    EXPECT_EQ(stored.localPath, L"/tmp/1.png");
    EXPECT_EQ(stored.sort, 1);

    // Reading an absent position inserts an empty record, so this getter modifies bannerInfos and
    // needs the same locking as a writer.
    EXPECT_TRUE(config.getBannerInfo(3).pictureUrl.empty());
    EXPECT_EQ(config.bannerInfos.count(3), 1u);
}

// Both threads cycle through the same 20 link keys and 5 banner positions, so reads and writes
// keep meeting on the same entries.
TEST(ConfigureCaches, ConcurrentWritersAndReadersStayConsistent) {
    CConfigure config;
    config.PrivacyUrl = L"default";
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            config.setPrivacyLinks("k" + std::to_string(i % 20), L"p", L"l");
            config.setBannerInfo(i % 5 + 1, BannerInfo{L"u", L"j", L"p", L"path", i % 5 + 1});
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::wstring link = config.getPrivacyLink("k" + std::to_string(i % 20));
        EXPECT_TRUE(link == L"p" || link == L"default");
        const BannerInfo banner = config.getBannerInfo(i % 5 + 1);
        // A banner not yet written reads as sort 0; afterwards sort equals its position. For i = 7
        // the position is 7 % 5 + 1 = 3, so only 0 or 3 is valid.
        EXPECT_TRUE(banner.sort == 0 || banner.sort == i % 5 + 1);
    }
    // The writer uses config by reference, so it must finish before config is destroyed. The loop
    // uses EXPECT, which carries on after a failure; an ASSERT would return early and destroy a
    // joinable thread, ending the process.
    writer.join();
}

TEST(ConfigurePrint, WritesTheDownloadInformationLines) {
    bltest::TempDir dir;
    const std::string logPath = dir.file("print.log");
    el::Configurations conf;
    conf.setToDefault();
    // Only the message text is written, without time or level, so lines can be compared whole.
    conf.set(el::Level::Global, el::ConfigurationType::Format, "%msg");
    conf.set(el::Level::Global, el::ConfigurationType::ToStandardOutput, "false");
    conf.set(el::Level::Global, el::ConfigurationType::ToFile, "true");
    conf.set(el::Level::Global, el::ConfigurationType::Filename, logPath);
    el::Loggers::reconfigureLogger("default", conf);

    CConfigure config;
    config.loadSource = ConfigSource::Xml;
    // 5 GiB, more than 32 bits hold, so a narrowed size would print a different number.
    config.Filesize = 5368709120LL;
    config.Downloader_id = 582;
    config.Software_id = 7;
    config.Site_id = 188;
    config.Language_id = 1033;
    config.Software_name = L"Kelvo Snapword";
    config.Download_url = L"https://127.0.0.1/files/snapword_kelvo.exe";
    config.Md5 = L"abc";
    config.printContent();
    config.loadSource = ConfigSource::File;
    config.printContent();
    config.loadSource = ConfigSource::None;
    config.printContent();
    // Pushes buffered lines to disk before the file is read back.
    el::Loggers::getLogger("default")->flush();

    std::istringstream lines(bltest::ReadFile(logPath));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    // An ASSERT, because the indexing below needs all 51 lines: three prints of 17 each, starting
    // at 0, 17 and 34.
    ASSERT_EQ(got.size(), 3u * 17u);
    const std::vector<std::string> expected = {
        " Configure Load From XML! ",
        " [File ContentLength]: 5368709120",
        " [Downloader Id]: 582",
        " [SoftWare Id]: 7",
        " [Site Id]: 188",
        " [Language Id]: 1033",
        " [Software Name]: Kelvo Snapword",
        " [Software Version]: ",
        " [Remote Path]: https://127.0.0.1/files/snapword_kelvo.exe",
        " [MD5 String]: abc",
        " [Process Name]: ",
        " [Install Url]: ",
        " [Banner Url]: ",
        " [Licensefile Url]: ",
        " [Extra Download Url]: ",
        " [Cnet Download Url]: ",
        " [MD5 Extra String]: ",
    };
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 17), expected);
    EXPECT_EQ(got[17], " Configure Load From File! ");
    EXPECT_EQ(got[34], " Configure Load From Nothing! ");
    // Installs the library defaults, not the settings found at the start, so later messages no
    // longer go to logPath.
    el::Configurations defaults;
    defaults.setToDefault();
    el::Loggers::reconfigureLogger("default", defaults);
}

}  // namespace
