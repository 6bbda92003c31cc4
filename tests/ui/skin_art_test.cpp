// The shipped skin as the program carries it: every picture a layout names is a PNG in the
// archive, the pictures have the sizes their places need, and each window view lays out inside
// its window with no control pushed out of its parent.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ZipArchive.h"
#include "platform/ui/AttributeParser.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/ImageInfo.h"
#include "platform/ui/WindowImplBase.h"
#include "tests/support/StockControls.h"

namespace {

std::unique_ptr<platform::ZipArchive> OpenShippedSkin() {
    const auto zip =
        platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
    if (!zip) {
        return nullptr;
    }
    return platform::ZipArchive::OpenFromMemory(*zip);
}

bool IsImageAttribute(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, "image") == 0;
}

// Image files named by an attribute list (a <Default> value or a "dropbox" list), recursively.
void CollectFromList(const std::wstring& list, const std::string& where,
                     std::map<std::string, std::string>& found) {
    for (const auto& [name, value] : ui::ParseAttributeList(list)) {
        const std::string key = platform::Narrow(name);
        if (IsImageAttribute(key)) {
            found.emplace(platform::Narrow(ui::ImageFileOf(value)), where);
        } else if (value.find(L'=') != std::wstring::npos) {
            CollectFromList(value, where, found);
        }
    }
}

void CollectFromElement(const tinyxml2::XMLElement* element, const std::string& file,
                        std::map<std::string, std::string>& found) {
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        const std::string where = file + " <" + element->Name() + "> " + name;
        if (IsImageAttribute(name) && *a->Value() != '\0') {
            found.emplace(platform::Narrow(ui::ImageFileOf(platform::Widen(a->Value()))), where);
        } else if (name == "value" || name == "dropbox") {
            CollectFromList(platform::Widen(a->Value()), where, found);
        }
    }
    for (const auto* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        CollectFromElement(child, file, found);
    }
}

// Every image named by the layouts of the archive, with where it is named.
std::map<std::string, std::string> ImagesNamedByLayouts(const platform::ZipArchive& skin) {
    std::map<std::string, std::string> found;
    for (const std::string& item : skin.ItemNames()) {
        if (!item.ends_with(".xml")) {
            continue;
        }
        const auto text = skin.ReadItem(item);
        tinyxml2::XMLDocument document;
        EXPECT_TRUE(text && document.Parse(text->data(), text->size()) == tinyxml2::XML_SUCCESS)
            << item;
        if (document.RootElement() != nullptr) {
            CollectFromElement(document.RootElement(), item, found);
        }
    }
    return found;
}

std::string BannerName(int page) {
    return "skin/anima/" + std::to_string(page) + ".png";
}

std::string FrameName(int frame) {
    return std::string("skin/gif/bg") + (frame < 10 ? "0" : "") + std::to_string(frame) + ".png";
}

TEST(SkinArtTest, EveryPictureALayoutNamesIsAPngInTheArchive) {
    const auto skin = OpenShippedSkin();
    ASSERT_NE(skin, nullptr);
    const auto named = ImagesNamedByLayouts(*skin);
    EXPECT_GT(named.size(), 30u);

    // The running view lays out five banner pages; the window shows as many as there are
    // pictures, counted from 1, so pages past the shipped pictures may name none.
    int banners = 0;
    while (skin->Contains(BannerName(banners + 1))) {
        ++banners;
    }
    EXPECT_EQ(banners, 3);
    for (const auto& [file, where] : named) {
        const auto bytes = skin->ReadItem(file);
        if (!bytes) {
            bool pageBeyondPictures = false;
            for (int page = banners + 1; page <= 5; ++page) {
                pageBeyondPictures = pageBeyondPictures || file == BannerName(page);
            }
            EXPECT_TRUE(pageBeyondPictures) << file << " named by " << where << " is missing";
            continue;
        }
        EXPECT_TRUE(ui::ReadPngSize(*bytes).has_value()) << file << " is not a PNG";
    }
    // Pictures no layout names but the program loads by name.
    for (int frame = 0; frame <= 20; ++frame) {
        EXPECT_TRUE(skin->Contains(FrameName(frame))) << FrameName(frame);
    }
    EXPECT_TRUE(named.contains("skin/message_warn.png"));
    EXPECT_TRUE(skin->Contains("skin/message_exclamation.png"));
}

TEST(SkinArtTest, PicturesHaveTheSizesOfTheirPlaces) {
    const auto skin = OpenShippedSkin();
    ASSERT_NE(skin, nullptr);
    std::vector<std::tuple<std::string, int, int>> expected = {
        {"skin/logo.png", 84, 84},
        {"skin/gif/wait.png", 320, 320},
        {"skin/message_warn.png", 40, 40},
        {"skin/message_exclamation.png", 40, 40},
        {"skin/check_on.png", 16, 16},
        {"skin/check_off.png", 16, 16},
        {"skin/btn_close.png", 40, 40},
        {"skin/btn_min.png", 40, 40},
        {"skin/btn_close_small.png", 20, 20},
        {"skin/progress_move.png", 120, 6},
    };
    for (int page = 1; page <= 3; ++page) {
        expected.emplace_back(BannerName(page), 650, 300);
    }
    for (int frame = 0; frame <= 20; ++frame) {
        expected.emplace_back(FrameName(frame), 100, 100);
    }
    for (const auto& [file, width, height] : expected) {
        const auto bytes = skin->ReadItem(file);
        ASSERT_TRUE(bytes.has_value()) << file;
        const auto size = ui::ReadPngSize(*bytes);
        ASSERT_TRUE(size.has_value()) << file;
        EXPECT_EQ(size->cx, width) << file;
        EXPECT_EQ(size->cy, height) << file;
    }

    // Distinct banners, and an animation whose every frame moves on from the one before.
    std::set<std::string> banners;
    for (int page = 1; page <= 3; ++page) {
        banners.insert(*skin->ReadItem(BannerName(page)));
    }
    EXPECT_EQ(banners.size(), 3u);
    for (int frame = 0; frame <= 20; ++frame) {
        EXPECT_NE(*skin->ReadItem(FrameName(frame)), *skin->ReadItem(FrameName((frame + 1) % 21)))
            << frame;
    }

    const auto icon =
        platform::FindResource(platform::kIconResourceType, platform::kIconResourceId);
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(ui::ReadPngSize(std::string(*icon)).has_value());
}

// A window built from one skin file, with the stock controls standing in for the program's
// own classes (they share their base's geometry).
class SkinWindow : public ui::WindowImplBase {
public:
    explicit SkinWindow(std::wstring file) : file_(std::move(file)) {}
    std::wstring GetWindowClassName() const override { return L"SkinArtTestWindow"; }
    std::wstring GetSkinFile() override { return file_; }
    ui::CControlUI* CreateControl(const std::wstring& className) override {
        return bltest::CreateStockStandIn(className);
    }
    void OnFinalMessage(ui::HWND) override {}

private:
    std::wstring file_;
};

class SkinViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto zip =
            platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
        ASSERT_TRUE(zip.has_value());
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
        ASSERT_TRUE(ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
    }
    void TearDown() override {
        for (auto& window : windows_) {
            if (ui::IsWindow(window->GetHWND())) {
                ui::DestroyWindow(window->GetHWND());
            }
        }
    }

    ui::CPaintManagerUI* open(const std::wstring& file) {
        windows_.push_back(std::make_unique<SkinWindow>(file));
        SkinWindow& window = *windows_.back();
        const ui::HWND hwnd = window.Create(nullptr, L"skin", ui::WS_POPUP, 0, 0, 0, 600, 400);
        EXPECT_NE(hwnd, nullptr) << platform::Narrow(window.GetSkinError());
        return hwnd == nullptr ? nullptr : ui::HeadlessDriver::ManagerOf(hwnd);
    }

    // The last window opened, at this client height with its layout brought up to date.
    void resize(int height) {
        windows_.back()->ResizeClient(-1, height);
        ui::HeadlessDriver::ManagerOf(windows_.back()->GetHWND());
    }

    // Every visible control lies inside its parent and inside the window, so nothing is cut
    // off or pushed over a neighbour. `skip` names parts left out with what they hold (panels
    // below a collapsed window, the banner strip that slides beyond it); `loose` names parts
    // that may run past the window's edge while what they show stays inside.
    void ExpectInside(const std::string& view, const std::set<std::wstring>& skip = {},
                      const std::set<std::wstring>& loose = {}) {
        const SkinWindow& window = *windows_.back();
        ui::CPaintManagerUI* manager = ui::HeadlessDriver::ManagerOf(window.GetHWND());
        ASSERT_NE(manager, nullptr) << view;
        const ui::SIZE client = window.GetClientSize();
        const ui::RECT whole{0, 0, client.cx, client.cy};
        std::function<void(ui::CControlUI*, const ui::RECT&)> walk = [&](ui::CControlUI* control,
                                                                         const ui::RECT& bounds) {
            if (!control->IsVisible() || skip.contains(control->GetName())) {
                return;
            }
            const ui::RECT pos = control->GetPos();
            const bool empty = pos.right <= pos.left || pos.bottom <= pos.top;
            if (!empty && !loose.contains(control->GetName())) {
                EXPECT_TRUE(pos.left >= bounds.left && pos.top >= bounds.top &&
                            pos.right <= bounds.right && pos.bottom <= bounds.bottom)
                    << view << ": " << platform::Narrow(control->GetName()) << " ("
                    << platform::Narrow(control->GetClass()) << ") at " << pos.left << ","
                    << pos.top << "," << pos.right << "," << pos.bottom << " leaves " << bounds.left
                    << "," << bounds.top << "," << bounds.right << "," << bounds.bottom;
            }
            auto* container = dynamic_cast<ui::CContainerUI*>(control);
            if (container == nullptr) {
                return;
            }
            const ui::RECT inner{std::max(pos.left, bounds.left), std::max(pos.top, bounds.top),
                                 std::min(pos.right, bounds.right),
                                 std::min(pos.bottom, bounds.bottom)};
            for (int i = 0; i < container->GetCount(); ++i) {
                walk(container->GetItemAt(i), inner);
            }
        };
        walk(manager->GetRoot(), whole);
    }

    std::vector<std::unique_ptr<SkinWindow>> windows_;
    ui::HeadlessDriver driver_;
};

TEST_F(SkinViewsTest, MainWindowViewsFitTheirHeights) {
    ui::CPaintManagerUI* manager = open(L"InstallMainWnd.xml");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetInitSize().cx, 650);
    EXPECT_EQ(manager->GetInitSize().cy, 560);
    auto* main = dynamic_cast<ui::CTabLayoutUI*>(manager->FindControl(L"main_tablayout"));
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(manager->FindControl(L"page_layout"));
    ASSERT_TRUE(main != nullptr && pages != nullptr);
    ASSERT_NE(manager->FindControl(L"backgroudlayout"), nullptr);
    ASSERT_NE(manager->FindControl(L"set_layout"), nullptr);
    // Collapsed start view shows exactly the upper part; expanded adds the 200-pixel panel.
    EXPECT_EQ(manager->FindControl(L"backgroudlayout")->GetFixedHeight(), 371);
    EXPECT_EQ(manager->FindControl(L"set_layout")->GetFixedHeight(), 200);

    resize(571);
    ExpectInside("start expanded");
    EXPECT_EQ(manager->FindControl(L"set_layout")->GetPos().bottom, 571);

    resize(371);
    ExpectInside("start collapsed", {L"set_layout"});

    resize(360);
    main->SelectItem(1);
    ExpectInside("running", {L"hor_banner"});
    auto* strip = dynamic_cast<ui::CContainerUI*>(manager->FindControl(L"hor_banner"));
    ASSERT_TRUE(strip != nullptr && strip->GetCount() > 0);
    const ui::RECT firstPage = strip->GetItemAt(0)->GetPos();
    EXPECT_EQ(firstPage.right - firstPage.left, 650);
    EXPECT_EQ(firstPage.bottom - firstPage.top, 300);
    EXPECT_LE(manager->FindControl(L"install_progress")->GetPos().bottom, 360 - 8);

    // After a run the window keeps the running height: the start page's containers reach 11
    // pixels past it, what they show must not.
    const std::set<std::wstring> startPage = {L"backgroudlayout", L"page_layout", L"layout_result",
                                              L"layout_install_ok", L"layout_install_fail"};
    main->SelectItem(0);
    pages->SelectItem(1);
    ExpectInside("finished", {L"set_layout"}, startPage);
    manager->FindControl(L"layout_install_ok")->SetVisible(false);
    manager->FindControl(L"layout_install_fail")->SetVisible(true);
    ExpectInside("failed", {L"set_layout"}, startPage);
    EXPECT_LE(manager->FindControl(L"retry_btn")->GetPos().bottom, 360);
}

TEST_F(SkinViewsTest, MessageBoxAndStartWindowFitTheirSizes) {
    const struct {
        const wchar_t* file;
        int width, height;
    } windows[] = {{L"MessageBox.xml", 448, 184}, {L"transWnd.xml", 320, 320}};
    for (const auto& expected : windows) {
        ui::CPaintManagerUI* manager = open(expected.file);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetInitSize().cx, expected.width);
        EXPECT_EQ(manager->GetInitSize().cy, expected.height);
        // A box's shadow lies in a margin around the skin's size.
        resize(expected.height + 2 * manager->GetShadowMargin());
        const ui::RECT content = manager->GetContentRect();
        EXPECT_EQ(content.right - content.left, expected.width);
        EXPECT_EQ(content.bottom - content.top, expected.height);
        ExpectInside(platform::Narrow(expected.file));
    }
}

}  // namespace
