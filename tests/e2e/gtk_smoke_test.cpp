// The downloader's main window on a private X server with the GTK backend and the embedded skin,
// for a user of English and one of Arabic (a language the shipped product offers, laid out right
// to left): it opens drawn, a click on "install_setting" sent through the server expands it to
// its full height, and it closes. Pictures of the real window land in <build>/screenshots/ as
// gtk-smoke-<view>-<language code>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/Common/InstallUIMainWnd.h"
#include "tests/support/GtkDesktop.h"

namespace {

namespace fs = std::filesystem;
using bltest::XClient;

struct UserLanguage {
    const char* locale;
    const char* code;
    int index;
};

// The window starts in the user's language: the locale variables name it. Both languages run
// on one X server: the toolkit keeps its connection to the server for the whole process.
class GtkSmokeTest : public bltest::GtkDesktopTest {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            locale_.emplace_back(name, value == nullptr ? std::optional<std::string>()
                                                        : std::optional<std::string>(value));
            unsetenv(name);
        }
        bltest::GtkDesktopTest::SetUp();
    }

    void TearDown() override {
        bltest::GtkDesktopTest::TearDown();
        for (const auto& [name, value] : locale_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    void openExpandAndClose(const UserLanguage& language);

    std::vector<std::pair<std::string, std::optional<std::string>>> locale_;
};

TEST_F(GtkSmokeTest, MainWindowOpensExpandsOnInstallSettingAndClosesInEnglishAndArabic) {
    for (const UserLanguage& language :
         {UserLanguage{"en_US.UTF-8", "en", 0}, UserLanguage{"ar_SA.UTF-8", "ar", 8}}) {
        SCOPED_TRACE(language.locale);
        ASSERT_NO_FATAL_FAILURE(openExpandAndClose(language));
    }
}

void GtkSmokeTest::openExpandAndClose(const UserLanguage& language) {
    setenv("LANG", language.locale, 1);
    const auto picture = [&language](const char* view) {
        return std::string(BL_BUILD_DIR "/screenshots/gtk-smoke-") + view + "-" + language.code +
               ".png";
    };
    InstallUIMainWnd* window = nullptr;
    Window x = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(window, x));
    const ui::HWND hwnd = window->GetHWND();
    ASSERT_EQ(window->languageIndex, language.index);
    const ui::RECT start = window->GetWindowRect();
    ASSERT_LT(start.height(), 571);  // the settings panel starts folded away
    // Drawn: the middle of the window is no longer the transparent start.
    ASSERT_TRUE(
        seen([&](XClient& xc) { return (xc.PixelAt(x, start.width() / 2, 30) >> 24) != 0; }, x));
    {
        XClient xc(display_->name());
        const auto geometry = xc.GeometryOf(x);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->width, start.width());
        EXPECT_EQ(geometry->height, start.height());
        EXPECT_TRUE(xc.SavePng(x, picture("start")));
    }

    ui::CControlUI* setting = window->GetPaintManager().FindControl(L"install_setting");
    ASSERT_NE(setting, nullptr);
    ASSERT_TRUE(setting->IsVisible());
    const ui::RECT pos = setting->GetPos();
    // The toggle sits at the end of the consent line: the right in English, the left in Arabic.
    EXPECT_EQ(pos.left < start.width() / 2, window->GetPaintManager().IsLayoutRTL());
    XClient user(display_->name());
    user.Click(start.left + (pos.left + pos.right) / 2, start.top + (pos.top + pos.bottom) / 2);
    EXPECT_TRUE(seen(
        [&](XClient& xc) {
            const auto geometry = xc.GeometryOf(x);
            return geometry && geometry->height == 571;
        },
        x));
    EXPECT_EQ(window->GetWindowRect().height(), 571);
    // The grown part is drawn too before the picture is taken.
    EXPECT_TRUE(seen(
        [&](XClient& xc) { return (xc.PixelAt(x, start.width() / 2, 571 - 40) >> 24) != 0; }, x));
    EXPECT_TRUE(XClient(display_->name()).SavePng(x, picture("expanded")));

    ui::DestroyWindow(hwnd);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_TRUE(seen([&](XClient& xc) { return xc.FindWindow(kTitle) == 0; }));
}

}  // namespace
