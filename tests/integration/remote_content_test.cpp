// The content threads against the simulator's content service: privacy links per language,
// banner pictures (PNG and JPEG) kept only when they load, refusals that leave the defaults, a
// request signed with the wrong key, and the test host. The window is built headless from the
// embedded skin; the thread procedures run on the test's thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ExecutablePath.h"
#include "platform/Text.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/ImageCache.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

// The simulator and the program's folder are shared by the whole suite, while each test gets its
// own window and user folders. A test writes settings, calls a thread procedure directly and then
// reads the window's configuration, so no waiting is needed.
class RemoteContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new bltest::SimServer();
        app_ = new bltest::TempDir();
        // The settings file is written for this same path by configure, so the two must stay in
        // step.
        platform::SetExecutablePathForTesting(app_->file("bl-downloader"));
        // With background threads off, creating a window starts no requests of its own that would
        // mix with those a test makes.
        InstallUIMainWnd::SetBackgroundThreadsForTesting(false);
    }
    static void TearDownTestSuite() {
        // The usage log's thread is waited for first, before the folder and the simulator are
        // deleted.
        CSingleUserLog::GetInstance()->WaitThreadForExit();
        InstallUIMainWnd::SetBackgroundThreadsForTesting(true);
        platform::SetExecutablePathForTesting("");
        delete app_;
        delete sim_;
    }

    // Settings with every service on the simulator, `settings` lines in [Settings] and the
    // [Services] values of `services` (a line each, replacing the simulator's).
    void configure(const std::map<std::string, std::string>& services,
                   const std::string& settings = "") {
        const std::string path = sim_->writeSettings(app_->file("bl-downloader"), settings);
        std::string text = bltest::ReadFile(path);
        for (const auto& [key, value] : services) {
            // The line break before the key and the " =" after it make the match exact:
            // "ContentService" does not hit the line of "ContentServiceTest".
            const size_t line = text.find("\n" + key + " =");
            if (line != std::string::npos) {
                // Removes the line with its own line break but keeps the one before it. With the
                // found break at 10 and the next at 30, 20 characters from 11 to 30 go.
                text.erase(line + 1, text.find('\n', line + 1) - line);
            }
            // New values are appended at the end, so [Services] has to be the last section of the
            // file, and the file has to end with a line break.
            text += key + " = " + value + "\n";
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        folders_.emplace(sandbox_, "c/tmp", std::vector<std::string>{});
        // Writes the settings anew, because the file is shared and the previous test may have left
        // other service addresses in it.
        configure({});
        ASSERT_TRUE(bltest::UseEmbeddedSkin());
        window_ = new InstallUIMainWnd();
        ASSERT_NE(window_->Create(nullptr, L"Kelvo Snapword", ui::WS_POPUP, 0, 0, 0, 600, 400),
                  nullptr);
        ui::HeadlessDriver::Pump();
        // The simulator's record is cleared after the window is up, so a test that counts requests
        // sees just its own.
        sim_->reset();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, so there may be no window yet, or one that
        // was not created or is already gone.
        if (window_ != nullptr && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
        // The user folders are given up after the window is destroyed and before sandbox_, in
        // which they lie, is removed.
        folders_.reset();
    }

    // The options are a part of the service address, and the client adds its own path behind them:
    // "banners=1" is requested as /content/banners=1/api/v1/banners.
    std::string content(const std::string& options) const {
        return sim_->httpsBase() + "/content/" + options;
    }

    static bltest::SimServer* sim_;
    static bltest::TempDir* app_;
    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    InstallUIMainWnd* window_ = nullptr;
};
bltest::SimServer* RemoteContentTest::sim_ = nullptr;
bltest::TempDir* RemoteContentTest::app_ = nullptr;

TEST_F(RemoteContentTest, PrivacyLinksArriveByLanguageAndAnEmptyOneKeepsTheDefault) {
    configure({{"ContentService", content("privacy=partial")}});
    // A default that differs from the service's addresses makes it visible below which of the two
    // was used.
    window_->config->LicenseUrl = L"https://default.example/terms";
    InstallUIMainWnd::GetCbsPrivacy(window_);
    EXPECT_EQ(window_->config->getPrivacyLink("en"), L"https://www.kelvo.example/privacy-en");
    EXPECT_EQ(window_->config->getLicenseLink("en"), L"https://www.kelvo.example/terms-en");
    EXPECT_EQ(window_->config->getPrivacyLink("de"), L"https://www.kelvo.example/privacy-de");
    // The fallback works for each link by itself: German keeps the privacy link that arrived and
    // takes the default just for its terms.
    EXPECT_EQ(window_->config->getLicenseLink("de"), L"https://default.example/terms");
}

TEST_F(RemoteContentTest, BannersArePngAndJpegPicturesKeptUnderTheirSort) {
    InstallUIMainWnd::GetCbsBanner(window_);
    for (int sort : {1, 2}) {
        const BannerInfo banner = window_->config->getBannerInfo(sort);
        EXPECT_EQ(banner.sort, sort);
        const std::string expected = sort == 1 ? "/1.png" : "/2.jpg";
        // Only the end of the path is compared, as the folder before it is a temporary one. The
        // file is named after its sort, and the extension follows the picture's format.
        EXPECT_TRUE(banner.localPath.ends_with(platform::Widen(expected)))
            << platform::Narrow(banner.localPath);
        // A file on disk is not enough; the picture must also load as an image.
        EXPECT_NE(ui::ImageCache::Instance().Get(banner.localPath), nullptr);
        EXPECT_EQ(banner.jumpUrl,
                  platform::Widen("https://www.kelvo.example/banner" + std::to_string(sort)));
    }
}

TEST_F(RemoteContentTest, RefusedRequestsAndMissingPicturesLeaveTheDefaults) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> services;
        // Says whether banner 1 is expected to arrive. Banner 2 is expected in none of the cases.
        bool firstBanner;
    } cases[] = {
        {"status 403", {{"ContentService", content("code=403")}}, false},
        {"signed with another key", {{"ContentSigningKey", "another-key-0001"}}, false},
        {"second picture missing", {{"ContentService", content("missing=2")}}, true},
    };
    for (const Case& c : cases) {
        configure(c.services);
        // The window is the same for all cases, so results of an earlier case would otherwise pass
        // for those of the next.
        window_->config->bannerInfos.clear();
        window_->config->privacyLinks.clear();
        InstallUIMainWnd::GetCbsBanner(window_);
        InstallUIMainWnd::GetCbsPrivacy(window_);
        EXPECT_EQ(!window_->config->getBannerInfo(1).localPath.empty(), c.firstBanner) << c.what;
        EXPECT_TRUE(window_->config->getBannerInfo(2).localPath.empty()) << c.what;
        // In the last case the service does answer and just one picture is missing, so privacy
        // links may arrive and are not compared with the default.
        if (!c.firstBanner) {
            EXPECT_EQ(window_->config->getPrivacyLink("en"), window_->config->PrivacyUrl) << c.what;
        }
    }
}

TEST_F(RemoteContentTest, TheTestEnvironmentAsksTheTestHost) {
    configure(
        {{"ContentService", content("production")}, {"ContentServiceTest", content("banners=1")}},
        "TestEnv = 1\n");
    InstallUIMainWnd::GetCbsBanner(window_);
    const Json::Value requests = sim_->requests("/content/");
    // Both hosts are on the simulator and share the prefix /content/, so a request to the
    // production address would be counted here too. Exactly one, with the test host's options in
    // its path, shows that the other was not asked.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/content/banners=1/api/v1/banners");
}

}  // namespace

namespace {

TEST_F(RemoteContentTest, KitEntriesKeepTheirNamesInsideTheirFoldersAndOffCommandLineQuotes) {
    const auto entry = [](const std::string& download, const std::string& installDir,
                          const std::string& launchName) {
        content::KitEntry kit;
        kit.parentPid = 1501;
        kit.download = download;
        kit.installDir = installDir;
        kit.launchName = launchName;
        kit.version = "2.1.0";
        return kit;
    };
    // Just the first two entries pass; an empty launch name is no reason to refuse one. The other
    // five are dropped one by one without taking the good ones with them.
    window_->acceptSubPrograms({
        entry("https://h/kit_notes.exe", "Notes", "Notes.exe"),
        entry("https://h/kit_tools.exe", "Kelvo Tools\\Notes", ""),  // a folder below a folder
        entry("https://h/kit.exe", "No\"tes", "Notes.exe"),          // would end /DIR= early
        entry("https://h/kit.exe", "Notes\tTab", "Notes.exe"),
        entry("https://h/kit\".exe", "Notes", "Notes.exe"),    // its log path would carry it
        entry("https://h/kit.exe", "Notes", "bin/Notes.exe"),  // a launch name is one name
        entry("https://h/kit.exe", "Notes", ".."),
    });
    const std::vector<SubProgramCatalogue::Entry> accepted = window_->subPrograms->entries();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].info.install_dir, L"Notes");
    // The backslash between the folders is turned into a slash.
    EXPECT_EQ(accepted[1].info.install_dir, L"Kelvo Tools/Notes");
    // The version goes between the name and its extension: kit_tools.exe with 2.1.0 is stored as
    // kit_tools_2.1.0.exe.
    EXPECT_TRUE(accepted[1].path.ends_with(L"/kit_tools_2.1.0.exe"));
}

}  // namespace
