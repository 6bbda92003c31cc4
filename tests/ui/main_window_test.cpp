/*
 * Creates the installer's main window without a display and checks what it reads from the skin and
 * what it leaves on disk and in the registry store. Each test gets a fixture with a fresh sandbox,
 * calls create(), and then inspects the window's fields, its controls by name, or files under the
 * sandbox. Anything that steers the start, such as another skin or an entry already in the temp
 * folder, has to be in place before create(), because the window reads its product rows and
 * settles its package folder there. Skin settings and the default logger are shared by the whole
 * process, so setup and teardown put them back around each test.
 */
#include "src/Common/InstallUIMainWnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/RegistryStore.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/HeadlessDriver.h"
#include "src/CConfigure/CConfigure.h"
#include "src/SignatureCheck.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// A main window built headless from the embedded skin, in a sandbox of its own: temp folder, home
// (and so desktop and program folder) and registry store all lie in a fresh folder.
class MainWindowTest : public ::testing::Test {
protected:
    // The folders are redirected before a window exists, since creating one already makes its
    // package folder and log file. A failed assertion here keeps the test body from running.
    void SetUp() override {
        folders_.emplace(sandbox_);
        ASSERT_TRUE(bltest::UseEmbeddedSkin());
    }

    // Closes a window the test left open. A test that destroys its window itself sets window_ to
    // null, so that this does not touch the object again.
    void TearDown() override {
        if (window_ != nullptr && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
        // The default logger outlives the test and was set up to write into the sandbox. It goes
        // back to default settings before the folder redirection ends and the sandbox is removed.
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    // Affects windows created afterwards, so it is called before create(). The path gets a
    // trailing slash here, so callers pass the folder without one. The next SetUp selects the
    // embedded skin again.
    static void useSkinFolder(const std::string& folder) {
        ui::CPaintManagerUI::Term();  // drops the archive, so the folder is read
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_FILE);
        ui::CPaintManagerUI::SetResourcePath(platform::Widen(folder + "/"));
    }

    // A copy of the shipped skin whose product file rows are replaced.
    std::string reskin(const std::map<std::string, std::string>& rows) {
        // The copy has a fixed name in the sandbox, so this works once per test: copying again
        // onto the existing files would throw.
        const std::string folder = sandbox_.file("skin-copy");
        fs::copy(BL_SOURCE_DIR "/skin", folder, fs::copy_options::recursive);
        const std::string product = folder + "/configure/configure.xml";
        std::string text = bltest::ReadFile(product);
        // A row is found only where name and text stand next to each other in this order,
        // separated by one space. With Site_id and abc, whatever stood in that row's text becomes
        // abc. A key that matches nothing changes nothing and reports nothing. Keys are read as
        // regular expressions and a dollar sign in a value is special to the replacement.
        for (const auto& [key, value] : rows) {
            const std::regex row("name=\"" + key + "\" text=\"[^\"]*\"");
            text = std::regex_replace(text, row, "name=\"" + key + "\" text=\"" + value + "\"");
        }
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the folder is handed to a window.
        std::ofstream(product, std::ios::binary | std::ios::trunc) << text;
        return folder;
    }

    // The window is kept in window_ for control() and TearDown. A failed Create is reported with
    // the skin's error text.
    InstallUIMainWnd* create() {
        window_ = new InstallUIMainWnd();
        const ui::HWND hwnd =
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
        EXPECT_NE(hwnd, nullptr) << platform::Narrow(window_->GetSkinError());
        // Pumping delivers the messages queued during creation, and flushing brings the log file
        // up to date, so a test sees a settled window and can read the log at once.
        ui::HeadlessDriver::Pump();
        el::Loggers::getLogger("default")->flush();
        return window_;
    }

    // Needs create() first. A name the skin lacks gives null, which callers check where it
    // matters.
    ui::CControlUI* control(const wchar_t* name) {
        return window_->GetPaintManager().FindControl(name);
    }

    // Declared first so that it is built before and destroyed after the members that follow, among
    // them the redirection that points into it.
    bltest::TempDir sandbox_;
    // Optional so that SetUp can begin the redirection and TearDown can end it at a chosen moment,
    // after the logger has let go.
    std::optional<bltest::UserFoldersSandbox> folders_;
    ui::HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
};

// Follows the product rows from the shipped skin into typed config fields, and from there into the
// window's start state. A changed row in the shipped skin has to be changed here too.
TEST_F(MainWindowTest, ReadsEveryProductRowOfTheShippedSkin) {
    InstallUIMainWnd* window = create();
    const CConfigure& config = *window->config;
    EXPECT_EQ(config.Downloader_id, 582);
    EXPECT_EQ(config.Site_id, 188);
    EXPECT_EQ(config.Language_id, 1033);
    EXPECT_EQ(config.Software_name, L"Kelvo Snapword");
    EXPECT_EQ(config.Extra_download_url,
              L"https://download.kelvo.example/files/snapword_kelvo.exe");
    EXPECT_EQ(config.Gif_duration, 3);
    EXPECT_EQ(config.NeedStart_flag, 0);
    EXPECT_EQ(config.admin_flag, 0);
    EXPECT_EQ(config.MainPid, 4159);
    EXPECT_EQ(config.IsToolkit, 0);
    EXPECT_EQ(config.StartSubProgram, 0);
    EXPECT_EQ(config.theme_color, 0xFF8BD06Bu);
    EXPECT_EQ(config.languages,
              (std::vector<std::string>{"en", "zh-cn", "de", "fr", "it", "ja", "pt", "es", "ru",
                                        "ko", "ar", "tr", "zh-tw"}));
    EXPECT_TRUE(config.forbidCountries.empty());
    EXPECT_FALSE(config.PrivacyUrl.empty());
    EXPECT_FALSE(config.LicenseUrl.empty());
    // Rows that only the skin fallback reads are left to it.
    EXPECT_TRUE(config.Software_version.empty());
    EXPECT_EQ(window->productRow(L"Software_version"), L"1.0.0.0");
    EXPECT_EQ(window->productRow(L"Process_name"), L"Kelvo Snapword.exe");
    EXPECT_EQ(window->productRow(L"ProductSize"), L"2.3M");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // row begins with the prefix.
    EXPECT_EQ(window->productRow(L"product_url_czech").rfind(L"https://", 0), 0u);
    // A row that does not exist reads as an empty string, the same as an empty row.
    EXPECT_EQ(window->productRow(L"No_such_row"), L"");

    // The window start state.
    EXPECT_EQ(window->GetWindowClassName(), L"BL_UI_Frame");
    EXPECT_EQ(window->GetClientSize().cx, 650);
    EXPECT_EQ(window->bannerCount, 3);
    // Gif_duration counts seconds and the period milliseconds: 3 becomes 3000.
    EXPECT_EQ(window->bannerPeriod, 3000);
    EXPECT_EQ(window->finishLanguageIndex, -1);
    EXPECT_FALSE(window->workerStarted);
    EXPECT_FALSE(window->hasSubPrograms);
    EXPECT_EQ(window->startStamp.size(), 17u);
    // The cast gives null both for a missing control and for one of another type, so the assertion
    // covers both before the count is read.
    auto* dots = dynamic_cast<ui::CContainerUI*>(control(L"hor_option"));
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->GetCount(), 3);
    auto* languages = dynamic_cast<ui::CComboUI*>(control(L"language_combox"));
    ASSERT_NE(languages, nullptr);
    // One entry for each of the 13 codes in config.languages above.
    EXPECT_EQ(languages->GetCount(), 13);
    ASSERT_NE(control(L"extra_text"), nullptr);
    EXPECT_EQ(control(L"extra_text")->GetText(), L"");
    EXPECT_EQ(control(L"install_file_path_edit")->GetText(), window->defaultInstallPath);
    EXPECT_TRUE(window->defaultInstallPath.ends_with(L"/Kelvo"));
}

// Looks controls up by the exact names in the skin, odd spellings included, so renaming one there
// shows up here. Each miss is reported without ending the loop, and one run lists them all.
TEST_F(MainWindowTest, NamedControlsOfTheSkinAreThere) {
    create();
    for (const wchar_t* name : {L"root_layout",
                                L"main_tablayout",
                                L"page_layout",
                                L"set_layout",
                                L"backgroudlayout",
                                L"install_btn",
                                L"license_checkbox",
                                L"license_link",
                                L"install_setting",
                                L"language_combox",
                                L"install_file_path_edit",
                                L"browser_btn",
                                L"space_need",
                                L"space_free",
                                L"install_label",
                                L"install_progress",
                                L"hor_banner",
                                L"hor_option",
                                L"layout_install_ok",
                                L"layout_install_fail",
                                L"label_install_ok",
                                L"label_install_fail",
                                L"start_app",
                                L"text_fail_advice",
                                L"retry_btn",
                                L"license_text",
                                L"license_text_layout",
                                L"minbtn",
                                L"install_minbtn",
                                L"closebtn",
                                L"select_language_text",
                                L"install_path_text",
                                L"image_play",
                                L"agree_improvement_checkbox",
                                L"logo_install_ok",
                                L"logo_install_fail",
                                L"license_english",
                                L"layout_bottom_set",
                                L"Product_config"}) {
        EXPECT_NE(control(name), nullptr) << platform::Narrow(name);
    }
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NE(control((L"anima_text_" + std::to_wstring(i)).c_str()), nullptr) << i;
    }
    // The product rows live in a control of the same tree, which must stay hidden from the user.
    EXPECT_FALSE(control(L"Product_config")->IsVisible());
}

// The base name snapword_kelvo is the file name in Extra_download_url without its extension. It
// names the folder, the package and the log, while the install folder uses the product's own name.
TEST_F(MainWindowTest, PackageGoesToTheTempFolderAndTheLogBesideIt) {
    InstallUIMainWnd* window = create();
    const std::string base = sandbox_.file("tmp/snapword_kelvo");
    EXPECT_EQ(window->packageBaseDir, platform::Widen(base));
    EXPECT_EQ(window->productFolderName, L"Kelvo Snapword");
    EXPECT_TRUE(fs::is_directory(base));

    // The diagnostic log: "<package name>_<run stamp>.log" in the package base folder.
    const std::string logName = "snapword_kelvo_" + platform::Narrow(window->startStamp) + ".log";
    EXPECT_TRUE(fs::is_regular_file(base + "/" + logName));
    const std::string log = bltest::ReadFile(base + "/" + logName);
    // The line starts with a time to the millisecond and a thread id, then the three ids read from
    // the skin. The closing newline in the pattern makes sure that nothing follows the language
    // id.
    const std::regex header(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}--\[Thread\]\(\d+\)  Request For Product )"
        R"(Config -- \[Downloader Id\]: 582 \[Site Id\]: 188 \[Language Id\]: 1033\n)");
    EXPECT_TRUE(std::regex_search(log, header)) << log;
    EXPECT_NE(log.find(" Screen: 1920*1080, 1"), std::string::npos) << log;

    EXPECT_EQ(window->getPackageFolderName(), L"snapword_kelvo");
    // With false the name carries this run's start stamp, so each run has its own file name; with
    // true it carries the software version, as the clean-up test below shows.
    EXPECT_EQ(window->getPackageFileName(false), L"snapword_kelvo_" + window->startStamp + L".exe");
    std::wstring dir;
    ASSERT_TRUE(window->getDownloadDir(dir));
    EXPECT_EQ(dir, platform::Widen(base + "/"));
}

// Someone else's entry at the usual package folder: the package goes to one folder of the
// user's own cache, the same for every run; only when even that cannot be had does a run take a
// fresh folder of its own.
TEST_F(MainWindowTest, PlantedPackageFolderGivesWayToTheUsersOwnFolder) {
    // The link is made before the window, which chooses its package folder during creation. It
    // leads to a real and empty folder, so anything written through it would show up there at the
    // end.
    fs::create_directories(sandbox_.file("theirs"));
    fs::create_directory_symlink(sandbox_.file("theirs"), sandbox_.file("tmp/snapword_kelvo"));
    const std::string stable = sandbox_.file("home/.cache/bl-downloader/packages/snapword_kelvo");
    // The second run meets the cache folder the first one made and must accept it again instead of
    // moving on to another.
    for (int run = 0; run < 2; ++run) {
        InstallUIMainWnd* window = create();
        std::wstring dir;
        ASSERT_TRUE(window->getDownloadDir(dir));
        EXPECT_EQ(dir, platform::Widen(stable + "/"));
        EXPECT_EQ(window->packageBaseDir, platform::Widen(stable));
        ui::DestroyWindow(window->GetHWND());
        // Cleared because this window is already gone; the next create() or TearDown must not use
        // it.
        window_ = nullptr;
    }
    // The mask keeps the nine permission bits and drops the special ones, so this demands exactly
    // 0700.
    EXPECT_EQ(fs::status(stable).permissions() & fs::perms::all, fs::perms::owner_all);

    // The cache folder cannot be made either.
    setenv("XDG_CACHE_HOME", sandbox_.write("cache-file", "").c_str(), 1);
    InstallUIMainWnd* window = create();
    std::wstring dir;
    ASSERT_TRUE(window->getDownloadDir(dir));
    const std::string fresh = platform::Narrow(dir);
    // The fresh folder's name is the usual one plus a dash and a further part, so only the
    // beginning can be compared.
    EXPECT_EQ(fresh.rfind(sandbox_.file("tmp/snapword_kelvo-"), 0), 0u) << fresh;
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(sandbox_.file("theirs")));
}

// The version is set by hand because the shipped skin leaves it out of the config, and the
// versioned name is the one that clean-up looks for. Of the three files laid out here the .db one
// has to survive.
TEST_F(MainWindowTest, ClearAppDataDeletesThePackageAndItsResumeFile) {
    InstallUIMainWnd* window = create();
    window->config->Software_version = L"1.0.0.0";
    EXPECT_EQ(window->getPackageFileName(true), L"snapword_kelvo_1.0.0.0.exe");
    const std::string package = sandbox_.file("tmp/snapword_kelvo/snapword_kelvo_1.0.0.0.exe");
    std::ofstream(package) << "package";
    std::ofstream(package + ".xml") << "<plan/>";
    std::ofstream(package + ".db") << "fingerprint";
    window->clearAppData();
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(package + ".xml"));
    EXPECT_TRUE(fs::exists(package + ".db"));
    window->clearAppData();  // nothing left to delete is fine
}

TEST_F(MainWindowTest, InstallDirFromThePathBox) {
    InstallUIMainWnd* window = create();
    struct Case {
        const wchar_t* box;
        const wchar_t* dir;
    };
    // Backslashes become slashes and the product folder is appended without doubling a trailing
    // slash. The last path already has that folder among its parts, so it stays as it is, even
    // with a further folder behind it.
    const Case cases[] = {
        {L"/opt\\Apps", L"/opt/Apps/Kelvo Snapword"},
        {L"\\srv\\apps/", L"/srv/apps/Kelvo Snapword"},
        {L"/data/Kelvo Snapword/x", L"/data/Kelvo Snapword/x"},
    };
    for (const auto& c : cases) {
        control(L"install_file_path_edit")->SetText(c.box);
        std::wstring dir;
        window->getInstallDir(dir);
        EXPECT_EQ(dir, c.dir) << platform::Narrow(c.box);
    }
}

TEST_F(MainWindowTest, RegistryValuesGoToTheRedirectedStore) {
    InstallUIMainWnd* window = create();
    EXPECT_FALSE(window->isForbidCdn());
    // The count is kept as text in the store, so four failures read back as 4. By then the CDN is
    // forbidden, which it was not at the start.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(window->countRequestFailure());
    }
    std::wstring count;
    ASSERT_TRUE(window->readUninstallValue(L"RequestTooMuchTimes", count));
    EXPECT_EQ(count, L"4");
    EXPECT_TRUE(window->isForbidCdn());

    // Index 4 stores de, although entry 4 of config.languages, counted from 0, is it. The two must
    // not be taken for the same numbering.
    window->languageIndex = 4;
    EXPECT_TRUE(window->setInstalledLanguage());
    const auto store = platform::RegistryStore::Default();
    platform::RegKey key;
    // Opens the key by its full path instead of through the window's own reader, so the place
    // itself is checked along with the value.
    ASSERT_EQ(
        store.openKey(platform::RegHive::LocalMachine,
                      L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                      L"{Kelvo Snapword}_is1",
                      &key),
        platform::kRegSuccess);
    std::wstring language;
    ASSERT_EQ(store.queryString(key, L"Inno Setup: Language", &language), platform::kRegSuccess);
    EXPECT_EQ(language, L"de");
    EXPECT_EQ(window->installerLanguageCodes(1), "ja");
}

// Each replaced row shows a parsing rule: abc is no number and gives 0, en# splits at the mark
// into en and an empty code, and publisher keys are split at the semicolon, trimmed and
// lower-cased. The skin folder must be chosen before create().
TEST_F(MainWindowTest, ReskinnedProductReportsItsOwnRows) {
    useSkinFolder(
        reskin({{"Downloader_id", "118"},
                {"Site_id", "abc"},
                {"Language_str", "en#"},
                {"theme_color", "FF8BD06B"},
                {"ForbidCountries", "KP,IR"},
                {"Publisher_key_sha256", std::string(64, 'A') + " ; " + std::string(64, 'b')},
                {"Extra_download_url", "https://127.0.0.1/files/kit/snapword_kelvo.apk"}}));
    InstallUIMainWnd* window = create();
    EXPECT_EQ(window->config->Downloader_id, 118);
    // Every package check of the run applies the product's publishers.
    EXPECT_EQ(FuntionImpl::ProductPublishers().keys(),
              (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
    EXPECT_EQ(window->config->Site_id, 0);
    EXPECT_EQ(window->config->languages, (std::vector<std::string>{"en", ""}));
    EXPECT_EQ(window->config->theme_color, 0xFF8BD06Bu);
    EXPECT_TRUE(window->config->isForbiddenCountry(L"KP"));
    // The code for the same index depends on the product: index 1 gives ja with the shipped rows
    // and jp with these.
    EXPECT_EQ(window->installerLanguageCodes(1), "jp");
    // Only English is offered.
    EXPECT_EQ(dynamic_cast<ui::CComboUI*>(control(L"language_combox"))->GetCount(), 1);

    // A package that is not an installer is kept on the desktop, and the log with it.
    const std::string base = sandbox_.file("home/Desktop/snapword_kelvo");
    EXPECT_EQ(window->packageBaseDir, platform::Widen(base));
    EXPECT_TRUE(fs::is_regular_file(base + "/snapword_kelvo_" +
                                    platform::Narrow(window->startStamp) + ".log"));
    // The extension follows the download address, which ends in .apk here.
    EXPECT_EQ(window->getPackageFileName(false), L"snapword_kelvo_" + window->startStamp + L".apk");
}

}  // namespace
