// The main window's UI languages: the start language from the user's locale and the product's
// languages, applying a language file (texts, formats, licence, layout values) and its failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CLabelUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/HeadlessDriver.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/messagebox/LanguageFile.h"
#include "src/tables/LanguageTables.h"
#include "src/tables/UiLanguages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;
using ui::HeadlessDriver;

// Korean texts for the window and one message-box key; "install_btn" twice, the first one in
// the file wins.
constexpr const char* kKoreanFile = R"(<?xml version="1.0" encoding="utf-8"?>
<VerticalLayout>
    <VerticalLayout name="language_korean">
        <VerticalLayout name="install_page">
            <Label name="install_btn" text="설치" />
            <Label name="select_language_text" text="언어 선택 : " />
            <Label name="space_need" text="필요한 공간 : 2.3M" />
            <Label name="space_free" text="사용 가능한 공간 : %.1fGB" />
            <Label name="install_label" text="설치 중... %0.f%% 완료" />
            <Label name="extra_text" text="데이터가 손실된 드라이브에 설치하지 마십시오." />
            <Label name="no_such_control" text="없음" />
            <Label name="install_btn" text="나중" />
        </VerticalLayout>
        <VerticalLayout name="message_page">
            <Label name="OkButtonText" text="확인" />
        </VerticalLayout>
    </VerticalLayout>
</VerticalLayout>)";

// German without window texts.
constexpr const char* kGermanWithoutInstallPage = R"(<VerticalLayout>
    <VerticalLayout name="language_german">
        <VerticalLayout name="message_page"><Label name="OkButtonText" text="OK" /></VerticalLayout>
    </VerticalLayout>
</VerticalLayout>)";

// Each RichEdit is a licence store looked up by its name. Selecting a language copies the text of
// its control into license_text. This fixture holds English and Korean only, with short texts that
// are easy to tell apart.
constexpr const char* kLicenses = R"(<VerticalLayout name="license_page">
    <RichEdit name="license_english" readonly="true" multiline="true" text="English licence" />
    <RichEdit name="license_korean" readonly="true" multiline="true" text="한국어 사용권 계약" />
</VerticalLayout>)";

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// Each test writes a skin folder, points the UI library at it with useSkin or useFixtureSkin, and
// only then calls create(), because the window reads the skin while it is built. The user's locale
// must also be set before create(), since the start language is chosen there. The last test checks
// pure lookups and needs neither skin nor window.
class LanguageSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox is told the locale variables before setUserLanguage below changes them, and
        // it is the last thing TearDown lets go.
        folders_.emplace(sandbox_, "tmp",
                         std::vector<std::string>{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
        // A fixed English locale makes the tests independent of the machine they run on. Several
        // of them rely on starting at language index 0.
        setUserLanguage("en_US.UTF-8");
    }

    void TearDown() override {
        // window_ is null when a test made no window or has destroyed its own. A test that
        // destroys the window itself must clear window_, or this line would follow an old pointer.
        if (window_ != nullptr && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
        HeadlessDriver::Pump();
        // The logger is shared by the whole process, so a configuration set during one test would
        // carry over into the next. It goes back to the defaults while the sandbox folders still
        // exist.
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        folders_.reset();
    }

    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed first.
    // Otherwise a value from the developer's shell would hide the locale given here.
    static void setUserLanguage(const char* locale) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
            unsetenv(name);
        }
        setenv("LANG", locale, 1);
    }

    // A copy of the shipped skin with product rows replaced and fixture files added.
    void useSkin(const std::map<std::string, std::string>& rows,
                 const std::map<std::string, const char*>& files) {
        // Every call gets a new folder (skin-1, skin-2, ...), because a test may call this in a
        // loop and fs::copy without an overwrite option fails on files that already exist.
        const std::string folder = sandbox_.file("skin-" + std::to_string(++skinCount_));
        fs::copy(BL_SOURCE_DIR "/skin", folder, fs::copy_options::recursive);
        const std::string product = folder + "/configure/configure.xml";
        std::string text = bltest::ReadFile(product);
        for (const auto& [key, value] : rows) {
            // The row is found as plain text, so name and text must stand next to each other in
            // this order in configure.xml. For Language_str the search string is
            // name="Language_str" text=" and the value begins right behind it.
            const std::string row = "name=\"" + key + "\" text=\"";
            const size_t start = text.find(row);
            // A key that is not in the product file fails the test instead of silently leaving the
            // shipped value. The macro returns from the function, which is why this helper has to
            // be void.
            ASSERT_NE(start, std::string::npos) << key;
            const size_t from = start + row.size();
            // Replaces everything up to the closing quote, so an empty value gives text="". The
            // value goes in unescaped and must therefore already be valid inside an XML attribute.
            text.replace(from, text.find('"', from) - from, value);
        }
        std::ofstream(product, std::ios::binary | std::ios::trunc) << text;
        for (const auto& [name, content] : files) {
            // A null content means that the shipped file is to be missing from this skin, as
            // useFixtureSkin does with the Thai one.
            if (content == nullptr) {
                fs::remove(folder + "/" + name);
                continue;
            }
            std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << content;
        }
        // The resource settings are static and thus shared by all windows. The previous skin is
        // dropped first, then the type and the folder of the new one are set for the windows
        // created afterwards.
        ui::CPaintManagerUI::Term();
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_FILE);
        ui::CPaintManagerUI::SetResourcePath(platform::Widen(folder + "/"));
    }

    // Covers the three states of a language file: Korean is complete, German lacks its
    // install_page, and Thai has no file at all. Languages not named here keep their shipped
    // files.
    void useFixtureSkin(const std::map<std::string, std::string>& rows = {}) {
        useSkin(rows, {{"language/language_korean.xml", kKoreanFile},
                       {"language/language_german.xml", kGermanWithoutInstallPage},
                       {"language/language_thai.xml", nullptr},
                       {"License.xml", kLicenses}});
    }

    // The result is also kept in window_, which control() and TearDown use, so a test has one
    // current window at a time. A failed creation is reported with EXPECT, since ASSERT cannot be
    // used in a function that returns a value.
    InstallUIMainWnd* create() {
        window_ = new InstallUIMainWnd();
        const ui::HWND hwnd =
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
        EXPECT_NE(hwnd, nullptr) << platform::Narrow(window_->GetSkinError());
        HeadlessDriver::Pump();
        return window_;
    }

    ui::CControlUI* control(const wchar_t* name) {
        return window_->GetPaintManager().FindControl(name);
    }
    ui::CComboUI* languageBox() { return dynamic_cast<ui::CComboUI*>(control(L"language_combox")); }
    // The items carry their language code as user data, so the check does not depend on the
    // displayed names. Without a selection the result is empty.
    std::wstring selectedCode() {
        ui::CComboUI* box = languageBox();
        return box->GetCurSel() < 0 ? L"" : box->GetItemAt(box->GetCurSel())->GetUserData();
    }
    // The position in the box is not the language index: with the product list "de#fr", German is
    // item 0 but language 4. Tests therefore look the item up by its code. A language that is not
    // offered gives -1.
    int itemIndexOf(const std::wstring& code) {
        ui::CComboUI* box = languageBox();
        for (int i = 0; i < box->GetCount(); ++i) {
            if (box->GetItemAt(i)->GetUserData() == code) {
                return i;
            }
        }
        return -1;
    }
    // Requires a created window whose skin has layout_bottom_set as a container; the cast is not
    // checked.
    ui::RECT bottomInset() {
        return dynamic_cast<ui::CContainerUI*>(control(L"layout_bottom_set"))->GetInset();
    }

    // Declared before folders_, which is built on it, so that it is also destroyed after it.
    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
    int skinCount_ = 0;
};

// index is the expected place in the language table, selected the code of the item the box must
// show. Checking both catches a box that disagrees with the applied language.
struct StartCase {
    const char* locale;
    const char* languages;  // the product's Language_str; nullptr keeps the shipped one
    int index;
    const wchar_t* selected;
};

// The two fallbacks differ. Japanese is a known language, so with "de#fr" it gives way to the
// first item, German. The unknown xx_YY counts as English, so with "fr#en" it selects English
// although French comes first.
TEST_F(LanguageSwitchTest, StartsInTheUsersLanguageWhenTheProductOffersIt) {
    const StartCase cases[] = {
        {"ja_JP.UTF-8", nullptr, 1, L"ja"}, {"ko_KR.UTF-8", nullptr, 11, L"ko"},
        {"pt_BR.UTF-8", nullptr, 7, L"pt"}, {"C", nullptr, 0, L"en"},
        {"sv_SE.UTF-8", nullptr, 0, L"en"},  // Swedish is not offered by the product
        {"ja_JP.UTF-8", "de#fr", 4, L"de"},  // not offered: the first item's language
        {"ja_JP.UTF-8", "", 1, L"ja"},       // no list: every language is offered
        {"xx_YY.UTF-8", "fr#en", 0, L"en"},  // unknown locale: English, which is offered
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " / " + (c.languages ? c.languages : "shipped"));
        setUserLanguage(c.locale);
        std::map<std::string, std::string> rows;
        // An absent row keeps the shipped list, whereas an empty one means that there is no list,
        // so null and "" are different cases.
        if (c.languages != nullptr) {
            rows["Language_str"] = c.languages;
        }
        useSkin(rows, {});
        InstallUIMainWnd* window = create();
        EXPECT_EQ(window->languageIndex, c.index);
        EXPECT_EQ(selectedCode(), c.selected);
        // Each case needs a fresh window, because the start language is chosen during creation.
        ui::DestroyWindow(window->GetHWND());
        window_ = nullptr;
    }
}

TEST_F(LanguageSwitchTest, SelectingKoreanAppliesItsTextsLicenceAndLayout) {
    useFixtureSkin();
    InstallUIMainWnd* window = create();
    ASSERT_EQ(window->languageIndex, 0);
    EXPECT_EQ(control(L"install_btn")->GetText(), L"Install");
    EXPECT_EQ(control(L"license_text")->GetText(), L"English licence");
    EXPECT_EQ(control(L"license_text_layout")->GetFixedHeight(), 1370 + 170);

    // Set by hand so that the text does not depend on the disk of the machine. It must happen
    // before the switch, which formats the value into the new text: 12.34 with %.1f becomes 12.3.
    window->freeSpaceGb = 12.34;
    // The user opens the settings panel (the start view is collapsed) and picks Korean.
    HeadlessDriver::Click(window->GetHWND(), L"install_setting");
    ASSERT_TRUE(
        HeadlessDriver::SelectComboItem(window->GetHWND(), L"language_combox", itemIndexOf(L"ko")));
    EXPECT_EQ(window->languageIndex, 11);
    EXPECT_EQ(control(L"install_btn")->GetText(), L"설치");
    EXPECT_EQ(control(L"select_language_text")->GetText(), L"언어 선택 : ");
    EXPECT_EQ(control(L"space_need")->GetText(), L"필요한 공간 : 2.3M");
    EXPECT_EQ(control(L"space_free")->GetText(), L"사용 가능한 공간 : 12.3GB");
    EXPECT_EQ(window->spaceFreeFormat, L"사용 가능한 공간 : %.1fGB");
    // This text has no placeholder, so the format and the displayed text are the same.
    EXPECT_EQ(window->spaceNeedFormat, L"필요한 공간 : 2.3M");
    // The progress format is stored unformatted, with its doubled percent sign, and is filled in
    // later: 45 would read as "45%".
    EXPECT_EQ(window->progressFormat, L"설치 중... %0.f%% 완료");
    EXPECT_EQ(control(L"extra_text")->GetText(), L"");  // not a downloader with the extra text
    EXPECT_EQ(control(L"browser_btn")->GetText(), L"Browse");  // no key: the text stays
    EXPECT_EQ(control(L"license_text")->GetText(), L"한국어 사용권 계약");
    EXPECT_EQ(control(L"license_text_layout")->GetFixedHeight(), 1345);
    EXPECT_EQ(bottomInset().top, 16);
    EXPECT_EQ(bottomInset().bottom, 16);
    EXPECT_EQ(bottomInset().left, 0);

    // The message boxes follow the window's language.
    bltest::LogCapture log;
    // The owner is disabled only while the box is open, so its state is recorded inside the
    // callback and checked afterwards.
    bool ownerDisabled = false;
    // Must be registered before ShowMessageBox, which returns only once the box is closed. The
    // callback runs while the box is open, and its click is what ends it.
    HeadlessDriver::OnNextModal([&](ui::HWND box) {
        ownerDisabled = !ui::IsWindowEnabled(window->GetHWND());
        EXPECT_EQ(HeadlessDriver::ManagerOf(box)->FindControl(L"btn_yes")->GetText(), L"확인");
        HeadlessDriver::Click(box, L"btn_yes");
    });
    EXPECT_EQ(window->ShowMessageBox(MSG_APP_RUNNING, true), 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(log.countStartingWith(" ShowMsgBox: 3"), 1);
}

// Where every shown control of the window lies.
std::map<ui::CControlUI*, ui::RECT> shownPositions(ui::CControlUI* root) {
    std::map<ui::CControlUI*, ui::RECT> positions;
    // The search doubles as a walk over the tree: the predicate never accepts a control, so the
    // search does not stop early and visits them all.
    root->FindControl([&positions](ui::CControlUI* control) {
        if (control->IsVisible()) {
            positions[control] = control->GetPos();
        }
        return false;
    });
    return positions;
}

// Positions are recorded in English on both pages, checked in Arabic, and compared again after
// returning to English. They are keyed by control pointer, so the controls must survive the
// language switches.
TEST_F(LanguageSwitchTest, ArabicMirrorsEveryViewAndEnglishPutsEveryControlBack) {
    useSkin({}, {});  // the shipped product, which offers Arabic
    InstallUIMainWnd* window = create();
    ASSERT_EQ(window->languageIndex, 0);
    const ui::HWND hwnd = window->GetHWND();
    ui::CPaintManagerUI& manager = window->GetPaintManager();
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(control(L"main_tablayout"));
    auto* bar = dynamic_cast<ui::CProgressUI*>(control(L"install_progress"));
    ASSERT_TRUE(pages != nullptr && bar != nullptr);
    // The pump lets the layout run after the page change; positions read before it could be stale.
    // The ASSERT leaves only this lambda, not the test.
    const auto showPage = [&](int page) {
        ASSERT_TRUE(pages->SelectItem(page));
        HeadlessDriver::Pump();
    };
    const auto pos = [this](const wchar_t* name) { return control(name)->GetPos(); };

    HeadlessDriver::Click(hwnd, L"install_setting");  // the settings panel too
    HeadlessDriver::Pump();
    // A partly filled bar is needed to see the direction: a full one would touch both edges.
    bar->SetValue(45);
    const auto startView = shownPositions(manager.GetRoot());
    showPage(1);
    const auto runningView = shownPositions(manager.GetRoot());
    showPage(0);

    ASSERT_TRUE(HeadlessDriver::SelectComboItem(hwnd, L"language_combox", itemIndexOf(L"ar")));
    HeadlessDriver::Pump();
    ASSERT_EQ(window->languageIndex, 8);
    EXPECT_TRUE(manager.IsLayoutRTL());
    const int width = window->GetClientSize().cx;
    // The consent box is right of its sentence, the settings toggle at the left.
    EXPECT_GE(pos(L"license_checkbox").left, pos(L"license_link").right);
    EXPECT_LT(pos(L"install_setting").right, pos(L"license_link").left);
    // The caption buttons at the left, close outermost; the language label right of its box.
    EXPECT_EQ(pos(L"closebtn").left, 0);
    EXPECT_EQ(pos(L"minbtn").left, pos(L"closebtn").right);
    EXPECT_GE(pos(L"select_language_text").left, pos(L"language_combox").right);
    EXPECT_EQ(pos(L"select_language_text").right, width - 24);
    EXPECT_LT(pos(L"browser_btn").right, pos(L"install_file_path_edit").left);
    // The bar fills from its right edge.
    showPage(1);
    // At 45 the filled part must touch the right edge and stop short of the left one.
    const ui::RECT filled = bar->GetFilledRect();
    EXPECT_EQ(filled.right, bar->GetPos().right);
    EXPECT_GT(filled.left, bar->GetPos().left);
    EXPECT_LT(pos(L"install_minbtn").right, pos(L"install_label").left);
    showPage(0);

    // Message boxes in Arabic are mirrored too: the icon right of the text, close at the left.
    HeadlessDriver::OnNextModal([&](ui::HWND box) {
        ui::CPaintManagerUI* boxManager = HeadlessDriver::ManagerOf(box);
        EXPECT_TRUE(boxManager->IsLayoutRTL());
        const auto boxPos = [boxManager](const wchar_t* name) {
            return boxManager->FindControl(name)->GetPos();
        };
        EXPECT_GE(boxPos(L"iconimage").left, boxPos(L"msg_describe").right);
        EXPECT_LT(boxPos(L"closebtn").right, boxPos(L"msg_describe").left);
        EXPECT_LT(boxPos(L"btn_yes").right, boxPos(L"msg_describe").right);
        HeadlessDriver::Click(box, L"btn_yes");
    });
    window->ShowMessageBox(MSG_APP_RUNNING, true);

    ASSERT_TRUE(HeadlessDriver::SelectComboItem(hwnd, L"language_combox", itemIndexOf(L"en")));
    HeadlessDriver::Pump();
    ASSERT_EQ(window->languageIndex, 0);
    EXPECT_FALSE(manager.IsLayoutRTL());
    // Each page is shown again before its comparison, as it was when recorded. The match is exact,
    // so a control that comes back one pixel off fails.
    for (const auto& [view, page] : {std::pair{&startView, 0}, std::pair{&runningView, 1}}) {
        showPage(page);
        for (const auto& [shown, first] : *view) {
            EXPECT_EQ(shown->GetPos(), first)
                << "page " << page << ": " << platform::Narrow(shown->GetName()) << " ("
                << platform::Narrow(shown->GetClass()) << ")";
        }
    }
    EXPECT_EQ(bar->GetFilledRect().left, bar->GetPos().left);  // filling from the left again
}

TEST_F(LanguageSwitchTest, ALanguageWithoutWindowTextsKeepsTheTextsButTakesItsLayout) {
    useFixtureSkin();
    InstallUIMainWnd* window = create();
    // Korean is applied first so that a kept text can be told from a reset one. If a later
    // language fell back to the skin's English, install_btn would read "Install".
    window->applyLanguage(11);
    ASSERT_EQ(control(L"install_btn")->GetText(), L"설치");

    struct Case {
        const char* what;
        int index;
        int licenseHeight;
        int inset;
    };
    // All cases run in the same window, one after the other, and the Korean texts must outlast
    // them all. The layout still changes: German gives 1485 + 170 = 1655 and an inset of 8, where
    // Korean had 16.
    const Case cases[] = {
        {"file without install_page", 4, 1485 + 170, 8},
        {"no file", 16, 1175 + 170, 8},
        {"index outside the languages", 20, 1765 + 170, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->applyLanguage(c.index);
        // The index is taken over even when it lies outside the table, as 20 does.
        EXPECT_EQ(window->languageIndex, c.index);
        EXPECT_EQ(control(L"install_btn")->GetText(), L"설치");
        EXPECT_EQ(window->progressFormat, L"설치 중... %0.f%% 완료");
        EXPECT_EQ(control(L"license_text_layout")->GetFixedHeight(), c.licenseHeight);
        EXPECT_EQ(bottomInset().top, c.inset);
    }
}

// These two product rows turn the extra text on. With the shipped rows the same control stays
// empty, as the Korean test above checks.
TEST_F(LanguageSwitchTest, ExtraTextAndTheLongerChineseLicenceDependOnTheProduct) {
    useFixtureSkin({{"Downloader_id", "67"}, {"Site_id", "54"}});
    InstallUIMainWnd* window = create();
    EXPECT_EQ(control(L"extra_text")->GetText(),
              L"{f 12}To avoid further data corruption, please do not install the program on the "
              L"drive where your data is lost.{/f}");
    // The Korean text appears without a {f 12} tag, so the tag in the English one belongs to that
    // text and is not added by the window.
    window->applyLanguage(11);
    EXPECT_EQ(control(L"extra_text")->GetText(), L"데이터가 손실된 드라이브에 설치하지 마십시오.");
    window->applyLanguage(2);
    EXPECT_EQ(control(L"license_text_layout")->GetFixedHeight(), 1900 + 170);
}

TEST_F(LanguageSwitchTest, EveryLanguageOfTheShippedSkinApplies) {
    // An empty list offers every language, so none is left out because of the product's choice.
    useSkin({{"Language_str", ""}}, {});
    InstallUIMainWnd* window = create();
    for (int index = 0; index < 20; ++index) {
        SCOPED_TRACE(index);
        // The expected texts are read from the shipped files themselves, so a changed translation
        // needs no change here. What is tested is that each file has both pages and that its texts
        // reach the controls.
        const LanguageFile file(index);
        const auto texts = file.Page(L"install_page");
        const auto messages = file.Page(L"message_page");
        ASSERT_TRUE(texts.has_value());
        ASSERT_TRUE(messages.has_value());
        EXPECT_FALSE(LanguageFile::TextOf(*messages, L"CancelDesText").empty());

        window->applyLanguage(index);
        EXPECT_EQ(control(L"install_btn")->GetText(), LanguageFile::TextOf(*texts, L"install_btn"));
        EXPECT_EQ(window->progressFormat, LanguageFile::TextOf(*texts, L"install_label"));
        EXPECT_EQ(control(L"extra_text")->GetText(), L"");  // not a downloader that shows it
        // The licence is found through the control name in the language table, so a table entry
        // without its licence in the skin fails here.
        ui::CControlUI* licence = control(uiLanguageAt(index)->licenseControl);
        ASSERT_NE(licence, nullptr);
        EXPECT_FALSE(licence->GetText().empty());
        EXPECT_EQ(control(L"license_text")->GetText(), licence->GetText());
    }
}

TEST_F(LanguageSwitchTest, BannerCaptionsReadInTheFacesOfTheSkinsFirstCaption) {
    // The first banner page is the skin's, its caption in the skin's font; the carousel draws
    // the later ones in the language's face. Both must come out in the same families, or the
    // captions change face from one page to the next (a serif after a sans-serif).
    useSkin({}, {});
    InstallUIMainWnd* window = create();
    auto* firstCaption = dynamic_cast<ui::CLabelUI*>(control(L"anima_text_1"));
    ASSERT_NE(firstCaption, nullptr);
    const ui::TFontInfo skinCaption =
        window->GetPaintManager().GetFontInfo(firstCaption->GetFont());
    // Confirms that the caption's real font was found before its name is used for the comparisons
    // below.
    ASSERT_EQ(skinCaption.size, 14);
    for (int index = 0; index < 20; ++index) {
        SCOPED_TRACE(languageCodeOf(index));
        // The font map is told the language first, so both lookups below are answered for the same
        // one. For Korean, Malgun Gothic must give the same families as the skin's own face.
        ui::FontMap::Instance().SetLanguage(languageCodeOf(index));
        const std::string families =
            ui::FontMap::Instance().FamiliesFor(InstallUIMainWnd::fontFaceFor(index));
        EXPECT_EQ(families, ui::FontMap::Instance().FamiliesFor(skinCaption.name));
        EXPECT_EQ(families.find("Serif"), std::string::npos) << families;
    }
    // The font map is a single shared instance, so it is set back to English for the tests that
    // follow.
    ui::FontMap::Instance().SetLanguage("en");
}

TEST_F(LanguageSwitchTest, LanguagesTableAndFontFaces) {
    struct Case {
        int index;
        const wchar_t* file;
        const wchar_t* license;
        const wchar_t* font;
    };
    // File and licence names cannot be derived from each other: index 12 has language_nederland
    // but license_nederlands. Index 20 is the first one past the table: it has an empty path, no
    // entry, and still a usable font face.
    const Case cases[] = {
        {0, L"language/language_english.xml", L"license_english", L"Microsoft YaHei"},
        {1, L"language/language_japanese.xml", L"license_japanese", L"Meiryo UI"},
        {3, L"language/language_spanish.xml", L"license_spanish", L"Microsoft YaHei"},
        {9, L"language/language_italiano.xml", L"license_italiano", L"Microsoft YaHei"},
        {11, L"language/language_korean.xml", L"license_korean", L"Malgun Gothic"},
        {12, L"language/language_nederland.xml", L"license_nederlands", L"Microsoft YaHei"},
        {19, L"language/language_czech.xml", L"license_czech", L"Microsoft YaHei"},
        {20, L"", nullptr, L"Microsoft YaHei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(languageFilePath(c.index), c.file);
        const UiLanguage* language = uiLanguageAt(c.index);
        // A null licence in a case marks an index that must have no table entry. Stopping on a
        // mismatch keeps the comparison below from using a null licence name.
        ASSERT_EQ(language != nullptr, c.license != nullptr);
        if (language != nullptr) {
            EXPECT_EQ(std::wstring(language->licenseControl), c.license);
        }
        EXPECT_EQ(InstallUIMainWnd::fontFaceFor(c.index), c.font);
    }
}

}  // namespace
