// The program's own controls: the badge, chevron and pill drawings, the progress highlight and
// its timer, and the banner carousel and its links, driven headless.
#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Text.h"
#include "platform/ZipWriter.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlFactory.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/WindowImplBase.h"
#include "src/controls/CAnimaEx.h"
#include "src/controls/CControlExUI.h"
#include "src/controls/COptionExUI.h"
#include "src/controls/CProgressExUI.h"
#include "src/controls/CustomControls.h"
#include "tests/support/FakeShellOpen.h"
#include "tests/support/TempDir.h"

namespace {

// An ARGB image the size of a control, painted from a transparent start.
class Picture {
public:
    // A new cairo image surface starts zeroed, so a pixel that no control draws on keeps alpha 0.
    // surface_ is declared before cr_ and is therefore ready when cairo_create needs it.
    Picture(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr_(cairo_create(surface_)) {}
    ~Picture() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The control draws at its own position, so the picture must be large enough to reach it.
    // Nothing is erased between calls: a second paint lands on top of the first. The flush
    // finishes pending drawing before at() reads the pixel memory directly.
    void paint(ui::CControlUI& control) {
        ui::Canvas canvas(cr_, control.GetManager());
        control.DoPaint(canvas, control.GetPos());
        cairo_surface_flush(surface_);
    }
    // Alpha and colour of one pixel, 0xAARRGGBB (premultiplied).
    uint32_t at(int x, int y) const {
        // Rows are found through the stride, which cairo may make wider than width * 4. The point
        // is not checked and must lie inside the picture.
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    // True when the pixel is mostly covered by `color`'s RGB.
    bool covered(int x, int y, uint32_t color) const {
        const uint32_t pixel = at(x, y);
        // The mask compares the top two bits of each colour channel. For kGreen the green byte
        // must be 0xC0 to 0xFF with red and blue below 0x40, so a half-covered edge pixel (green
        // about 0x60 once premultiplied) fails. kRed may fall from 0xE0 to 0xC0, about 86 percent
        // coverage.
        return (pixel >> 24) >= 0x80 && ((pixel ^ color) & 0x00C0C0C0) == 0;
    }
    // Leaves room for a trace of antialiasing. A pixel with alpha from 0x20 to 0x7F is neither
    // covered nor clear, so the points tested have to lie well on or well off a stroke.
    bool clear(int x, int y) const { return (at(x, y) >> 24) < 0x20; }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

constexpr uint32_t kGreen = 0xFF00C000;
constexpr uint32_t kRed = 0xFFE00000;
constexpr uint32_t kBlue = 0xFF0000E0;

TEST(CustomControlDrawing, TickAndCrossFollowTheBadgeGeometry) {
    struct Case {
        const wchar_t* name;
        std::vector<std::pair<int, int>> inked;
        std::vector<std::pair<int, int>> blank;
    };
    // 100 x 100 badge: the tick runs (25,42) -> (38,72.92) <- (76.5,26.5); the cross joins
    // (25.83,25.83)-(74.17,74.17) and (74.17,25.83)-(25.83,74.17).
    const Case cases[] = {
        {L"logo_install_ok",
         {{31, 57}, {38, 72}, {57, 50}, {74, 30}},
         {{50, 50}, {30, 30}, {80, 80}}},
        {L"logo_install_fail",
         {{50, 50}, {30, 30}, {70, 30}, {30, 70}, {70, 70}},
         {{50, 30}, {15, 15}}},
        {L"another_badge", {}, {{50, 50}, {31, 57}, {30, 30}}},
    };
    // The cases differ in the control's name alone, which picks the drawing. The inked points sit
    // on the strokes: (31,57) is the middle of the tick's short one, ((25 + 38) / 2, (42 + 72.92)
    // / 2) = (31.5, 57.46). The third name must leave points of both drawings blank.
    for (const Case& c : cases) {
        // Each wide character is cut down to a char, which keeps the text intact because these
        // names are ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        CControlExUI badge;
        badge.SetName(c.name);
        badge.SetBorderColor(kGreen);
        badge.SetPos({0, 0, 100, 100});
        Picture picture(100, 100);
        picture.paint(badge);
        for (const auto& [x, y] : c.inked) {
            EXPECT_TRUE(picture.covered(x, y, kGreen)) << x << "," << y;
        }
        for (const auto& [x, y] : c.blank) {
            EXPECT_TRUE(picture.clear(x, y)) << x << "," << y;
        }
    }
}

TEST(CustomControlDrawing, ChevronPointsUpWhileTheSettingsAreOpen) {
    COptionExUI toggle;
    toggle.SetName(L"install_setting");
    toggle.SetAttribute(L"textcolor", L"#FFE00000");
    toggle.SetPos({0, 0, 100, 20});
    {
        Picture closed(100, 20);
        closed.paint(toggle);  // down: (87,6) -> (92,11) <- (97,6)
        EXPECT_TRUE(closed.covered(92, 10, kRed));
        EXPECT_TRUE(closed.covered(88, 7, kRed));
        EXPECT_TRUE(closed.clear(92, 5));
    }
    toggle.Selected(true, false);
    {
        // A new picture is needed: the first still holds the tip of the downward chevron at
        // (92,11), the very point that must be clear now.
        Picture open(100, 20);
        open.paint(toggle);  // up: (87,11) -> (92,6) <- (97,11)
        EXPECT_TRUE(open.covered(92, 6, kRed));
        EXPECT_TRUE(open.covered(96, 10, kRed));
        EXPECT_TRUE(open.clear(92, 11));
    }
}

TEST(CustomControlDrawing, UnselectedBannerDotsAreNarrowerPills) {
    struct Case {
        const wchar_t* group;
        bool selected;
        bool pill;
    };
    const Case cases[] = {
        {L"image_play_option", false, true},
        {L"image_play_option", true, false},
        {L"other_group", false, false},
    };
    for (const Case& c : cases) {
        COptionExUI dot;
        dot.SetAttribute(L"group", c.group);
        dot.SetAttribute(L"bkcolor", L"#FF0000E0");
        dot.SetAttribute(L"borderround", L"4,4");
        dot.SetPos({0, 0, 24, 8});
        dot.Selected(c.selected, false);
        Picture picture(24, 8);
        picture.paint(dot);
        EXPECT_TRUE(picture.covered(12, 4, kBlue));
        // The points lie two pixels in from either end of the 24-pixel dot (columns 0 to 23, so 2
        // and 21). They stay blank only when the dot is in the banner group and also unselected;
        // the centre is filled in all three cases.
        EXPECT_EQ(picture.clear(2, 4), c.pill) << c.selected;
        EXPECT_EQ(picture.clear(21, 4), c.pill) << c.selected;
    }
}

TEST(CustomControls, FactoryAndSkinNamesCreateThem) {
    // The registration has to come before the factory is asked for these names.
    RegisterCustomControls();
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"ControlEx", L"ControlExUI"},   {L"OptionEx", L"OptionExUI"},
        {L"ProgressEx", L"ProgressExUI"}, {L"CControlExUI", L"ControlExUI"},
        {L"COptionExUI", L"OptionExUI"},  {L"CProgressExUI", L"ProgressExUI"},
    };
    // Each control answers to two names, the skin's tag and the C++ class name, and both lead to
    // the same GetClass() text. The factory and the direct call must agree, and the unique_ptrs
    // own what they return.
    for (const auto& [name, className] : cases) {
        std::unique_ptr<ui::CControlUI> fromFactory(factory->CreateControl(name));
        std::unique_ptr<ui::CControlUI> direct(CreateCustomControl(name));
        ASSERT_TRUE(fromFactory && direct);
        EXPECT_EQ(fromFactory->GetClass(), className);
        EXPECT_EQ(direct->GetClass(), className);
    }
    std::unique_ptr<ui::CControlUI> option(CreateCustomControl(L"OptionEx"));
    EXPECT_NE(option->GetInterface(L"OptionEx"), nullptr);
    EXPECT_NE(option->GetInterface(L"Option"), nullptr);  // still an option
    // A name that is not one of the custom controls gives null, not a substitute.
    EXPECT_EQ(CreateCustomControl(L"Button"), nullptr);
}

// A skin of one window with the progress bar and the banner area of the running view.
const char* kRunningSkin = R"(<Window size="650,400">
  <VerticalLayout name="root">
    <HorizontalLayout name="hor_banner" height="300">
      <VerticalLayout width="650" height="300" bkimage="skin/anima/1.png">
        <Label name="anima_text_1" height="92" text="First caption"/>
      </VerticalLayout>
      <VerticalLayout width="650" height="300" bkimage="skin/anima/2.png">
        <Label name="anima_text_2" height="92" text=""/>
      </VerticalLayout>
      <VerticalLayout width="650" height="300" bkimage="skin/anima/3.png">
        <Label name="anima_text_3" height="92" text="Third"/>
      </VerticalLayout>
    </HorizontalLayout>
    <HorizontalLayout name="hor_option" height="8">
      <OptionEx name="image_option_1" width="14" group="image_play_option" selected="true"/>
      <OptionEx name="image_option_2" width="14" group="image_play_option"/>
      <OptionEx name="image_option_3" width="14" group="image_play_option"/>
    </HorizontalLayout>
    <ProgressEx name="install_progress" width="300" height="10" moveforeimage="skin/bar.png"/>
  </VerticalLayout>
</Window>)";

std::string PngOfSize(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::string bytes;
    // cairo delivers the encoded PNG in pieces, which the callback appends to `bytes` in order.
    // The lambda captures nothing so that it can serve as a C function pointer; the string travels
    // through the closure argument. The image stays fully transparent, as the tests need just its
    // size and a readable file.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// A window built from kRunningSkin that creates the custom controls by name and keeps a log of its
// notifications for the tests to search.
class RunningWindow : public ui::WindowImplBase {
public:
    std::wstring GetWindowClassName() const override { return L"RunningTestWnd"; }
    std::wstring GetSkinFile() override { return L"Running.xml"; }
    ui::CControlUI* CreateControl(const std::wstring& name) override {
        return CreateCustomControl(name);
    }
    void Notify(ui::TNotifyUI& msg) override {
        // Logged as "type:sender name" before the base class handles it, so the log keeps the
        // order of arrival. The sender is dereferenced and must not be null.
        notifications.push_back(msg.sType + L":" + msg.pSender->GetName());
        WindowImplBase::Notify(msg);
    }
    template <typename T>
    T* find(const std::wstring& name) {
        // Gives null when the control has another type than T, so a wrong type shows up as a null
        // pointer in the test.
        return dynamic_cast<T*>(paintManager_.FindControl(name));
    }
    std::vector<std::wstring> notifications;
};

class RunningViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static runs once per program: the first test builds and installs the archive, and
        // later ones reuse the result. If that fails, the ASSERT below stops each test of the
        // fixture. Pictures 2 and 3 of the skin are left out of the archive; the tests compare
        // their names, not their pixels.
        static const bool installed = [] {
            const auto zip = platform::BuildZip({{"Running.xml", kRunningSkin},
                                                 {"skin/bar.png", PngOfSize(40, 10)},
                                                 {"skin/anima/1.png", PngOfSize(650, 300)}});
            return zip && ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
        }();
        ASSERT_TRUE(installed);
        window_ = std::make_unique<RunningWindow>();
        ASSERT_NE(window_->Create(nullptr, L"Running", ui::WS_POPUP, 0, 0, 0, 650, 400), nullptr);
        window_->ShowWindow();
        manager_ = ui::HeadlessDriver::ManagerOf(window_->GetHWND());
    }
    void TearDown() override {
        // The carousel works on the window's paint manager, so it goes before the window does. The
        // IsWindow check covers a SetUp that stopped early and a window already destroyed.
        carousel_.reset();
        if (window_ && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
    }

    using Banners = std::shared_ptr<std::map<int, BannerInfo>>;
    // Builds a carousel whose owner callbacks answer from the test. The map is shared, not copied,
    // so a test can change a record afterwards and the next bannerInfo call returns the new one. A
    // second call replaces the carousel made by the first.
    CAnimaEx& carousel(int pages, Banners banners = std::make_shared<std::map<int, BannerInfo>>()) {
        CAnimaEx::Owner owner;
        owner.pageCount = [pages] { return pages; };
        owner.languageIndex = [] { return 0; };
        owner.bannerInfo = [banners](int number) {
            // Looked up with find, because operator[] would add an empty record for each number
            // asked. A number without a record gives a default BannerInfo.
            const auto found = banners->find(number);
            return found == banners->end() ? BannerInfo{} : found->second;
        };
        owner.fontFace = [](int) { return std::wstring(L"Noto Sans"); };
        carousel_ = std::make_unique<CAnimaEx>(manager_, owner);
        return *carousel_;
    }
    ui::CContainerUI* banner() { return window_->find<ui::CContainerUI>(L"hor_banner"); }
    ui::COptionUI* dot(int i) {
        // Dots count from 0 here and from 1 in the skin: dot(0) is image_option_1.
        return window_->find<ui::COptionUI>(L"image_option_" + std::to_wstring(i + 1));
    }
    void slideToEnd() {
        // Runs the clock over all the steps of a slide plus two spare periods, so that the closing
        // work is done as well.
        driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs * (CAnimaEx::kSlideSteps + 2));
    }

    // Declared first and so destroyed last, after the carousel and the window that run on its
    // clock.
    ui::HeadlessDriver driver_;
    std::unique_ptr<RunningWindow> window_;
    ui::CPaintManagerUI* manager_ = nullptr;
    std::unique_ptr<CAnimaEx> carousel_;
};

TEST_F(RunningViewTest, ProgressHighlightRunsOnlyBetweenMinimumAndMaximum) {
    auto* bar = window_->find<CProgressExUI>(L"install_progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetMoveForeImage(), L"skin/bar.png");
    // As large as the window, because the bar paints at its place in the layout and not at the
    // origin.
    Picture picture(650, 400);

    picture.paint(*bar);  // at the minimum: no highlight, no timer
    driver_.AdvanceClock(500);
    EXPECT_FALSE(bar->IsSweepImageLoaded());
    EXPECT_TRUE(bar->GetMoveRect() == ui::RECT{});

    bar->SetValue(50);  // filled 150 of 300 pixels; the 40-pixel highlight starts at 0
    picture.paint(*bar);
    EXPECT_TRUE(bar->IsSweepImageLoaded());
    // The rectangle is relative to the bar: its top is 0 although the bar lies below the banner
    // and the dots.
    EXPECT_EQ(bar->GetMoveRect(), (ui::RECT{0, 0, 40, 10}));
    driver_.AdvanceClock(200);  // two ticks of 50 * 20 / 100 = 10 pixels
    picture.paint(*bar);
    EXPECT_EQ(bar->GetMoveRect(), (ui::RECT{20, 0, 60, 10}));

    driver_.AdvanceClock(1000);  // 120 pixels on: less than half the picture fits, start over
    picture.paint(*bar);
    EXPECT_EQ(bar->GetMoveRect().left, 0);

    bar->SetValue(100);
    // The state is read after a paint, as after the other changes of value: at the maximum the
    // picture is let go and the rectangle is empty again.
    picture.paint(*bar);
    EXPECT_FALSE(bar->IsSweepImageLoaded());
    EXPECT_TRUE(bar->GetMoveRect() == ui::RECT{});
    driver_.AdvanceClock(500);  // the timer is gone
    EXPECT_TRUE(bar->GetMoveRect() == ui::RECT{});
}

TEST_F(RunningViewTest, ProgressWithoutItsPictureStartsNoTimer) {
    auto* bar = window_->find<CProgressExUI>(L"install_progress");
    bar->SetAttribute(L"moveforeimage", L"skin/missing.png");
    // 40 lies between minimum and maximum, where the highlight would otherwise run, so the missing
    // picture is the one thing that can hold it back.
    bar->SetValue(40);
    Picture picture(650, 400);
    picture.paint(*bar);
    driver_.AdvanceClock(500);
    EXPECT_FALSE(bar->IsSweepImageLoaded());
    EXPECT_TRUE(bar->GetMoveRect() == ui::RECT{});
}

TEST_F(RunningViewTest, CarouselSlidesToTheNextPageAndWrapsToTheFirst) {
    CAnimaEx& anima = carousel(3);
    anima.loadPages();
    ASSERT_EQ(anima.pageCount(), 3);
    EXPECT_EQ(anima.pageCaption(0), L"First caption");
    // The skin declares three pages, yet the banner holds a single view after loading. A slide
    // adds a second one and takes the old one away at its end.
    EXPECT_EQ(banner()->GetCount(), 1);
    auto* caption = dynamic_cast<ui::CContainerUI*>(banner()->GetItemAt(0))->GetItemAt(0);
    EXPECT_EQ(caption->GetName(), L"animatext");
    EXPECT_EQ(caption->GetText(), L"First caption");

    std::vector<int> shown;
    // Three slides from page 0 visit 1, 2 and then 0 again, so the last round covers the wrap.
    for (int slide = 0; slide < 3; ++slide) {
        anima.nextPage();
        EXPECT_TRUE(anima.isMoving());
        // The dots are disabled while the pages move and enabled again once the slide is over,
        // which the loop below checks.
        EXPECT_FALSE(dot(0)->IsEnabled());
        driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs);  // the first step moves left
        const int width = banner()->GetWidth();
        // One step is a fifteenth of the width in whole pixels: 43 for a banner of 650. Item 0 is
        // still the outgoing page here.
        EXPECT_EQ(banner()->GetItemAt(0)->GetPos().left, banner()->GetPos().left - width / 15);
        slideToEnd();
        EXPECT_FALSE(anima.isMoving());
        EXPECT_EQ(banner()->GetCount(), 1);
        // Fifteen steps of 43 make 645, not 650. The view must nevertheless end exactly at the
        // banner's edge, with no rounding remainder left over.
        EXPECT_EQ(banner()->GetItemAt(0)->GetPos().left, banner()->GetPos().left);
        shown.push_back(anima.currentPage());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dot(i)->IsSelected(), i == anima.currentPage());
            EXPECT_TRUE(dot(i)->IsEnabled());
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0}));
    // The dots change without telling anyone.
    for (const auto& notification : window_->notifications) {
        // Each entry is "type:name", so searching for the type as a substring is enough.
        EXPECT_EQ(notification.find(L"selectchanged"), std::wstring::npos);
    }
}

TEST_F(RunningViewTest, CarouselSlidesRightToAnEarlierPage) {
    CAnimaEx& anima = carousel(3);
    anima.showPage(2);
    slideToEnd();
    anima.showPage(1);
    driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs);
    // The new page comes in from the left edge.
    const int width = banner()->GetWidth();
    // Going back, item 0 is the incoming page, since the views are kept from left to right. It
    // starts one full width outside the frame: with 650 pixels, -650 + 43 = -607 from the banner's
    // left edge after the first step.
    EXPECT_EQ(banner()->GetItemAt(0)->GetPos().left, banner()->GetPos().left - width + width / 15);
    slideToEnd();
    EXPECT_EQ(anima.currentPage(), 1);
    EXPECT_EQ(banner()->GetCount(), 1);
}

// Right to left the pages lie side by side from the right: the page shown moves right and the
// next one comes in from the left, and the first dot is the rightmost.
TEST_F(RunningViewTest, CarouselSlidesMirroredInARightToLeftWindow) {
    manager_->SetLayoutRTL(true);
    // Lets the window lay itself out again, so that the positions compared next are the mirrored
    // ones.
    ui::HeadlessDriver::Pump();
    EXPECT_GT(dot(0)->GetPos().left, dot(1)->GetPos().left);
    CAnimaEx& anima = carousel(3);
    anima.nextPage();
    driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs);
    const ui::RECT frame = banner()->GetPos();
    const int step = frame.width() / 15;
    ASSERT_EQ(banner()->GetCount(), 2);
    EXPECT_EQ(banner()->GetItemAt(0)->GetPos().left, frame.left + step);
    // The incoming page's right edge meets the outgoing page's left edge, so the two move as one
    // strip without gap or overlap. Here item 0 is the outgoing page although it lies on the
    // right.
    EXPECT_EQ(banner()->GetItemAt(1)->GetPos().right, frame.left + step);
    slideToEnd();
    EXPECT_EQ(anima.currentPage(), 1);
    ASSERT_EQ(banner()->GetCount(), 1);
    // Compares the whole rectangle, so the size has to be right as well as the place.
    EXPECT_EQ(banner()->GetItemAt(0)->GetPos(), frame);
    EXPECT_TRUE(dot(1)->IsSelected());
}

TEST_F(RunningViewTest, CarouselIgnoresRequestsDuringASlideAndForThePageShown) {
    CAnimaEx& anima = carousel(3);
    anima.showPage(0);  // the page on screen: nothing happens
    EXPECT_FALSE(anima.isMoving());
    anima.showPage(1);
    driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs);
    // Two results are accepted: the click does not get through, or it does and the dot stays
    // unselected. Just a click that also selects the dot fails the test.
    EXPECT_FALSE(ui::HeadlessDriver::Click(window_->GetHWND(), L"image_option_3") &&
                 dot(2)->IsSelected());
    // A direct request in mid-slide is dropped, not queued: after the slide the page is 1, and no
    // further slide to 2 follows.
    anima.showPage(2);
    slideToEnd();
    EXPECT_EQ(anima.currentPage(), 1);
    EXPECT_TRUE(dot(1)->IsSelected());
    EXPECT_FALSE(dot(2)->IsSelected());
}

TEST_F(RunningViewTest, CarouselWithOnePictureNeverMoves) {
    CAnimaEx& anima = carousel(1);
    anima.nextPage();
    // Page 2 does not exist with a count of 1, and the request is ignored in the same way as
    // nextPage, which has no other page to go to.
    anima.showPage(2);
    EXPECT_FALSE(anima.isMoving());
    driver_.AdvanceClock(1000);
    EXPECT_EQ(anima.currentPage(), 0);
    EXPECT_EQ(anima.pageCount(), 1);
}

TEST_F(RunningViewTest, DownloadedBannerPicturesReplaceTheSkinsAndClearCaptions) {
    bltest::TempDir dir;
    auto banners = std::make_shared<std::map<int, BannerInfo>>();
    // Records are numbered from 1 and pages from 0, so record 2 belongs to pageImage(1). Its file
    // exists, while the path of record 3 does not, and that page falls back to the skin's picture.
    const std::wstring second = platform::Widen(dir.write("banner2.png", PngOfSize(650, 300)));
    (*banners)[2].localPath = second;
    (*banners)[3].localPath = L"/nonexistent/banner3.png";
    CAnimaEx& anima = carousel(3, banners);
    anima.loadPages();
    EXPECT_EQ(anima.pageImage(0), L"skin/anima/1.png");
    EXPECT_EQ(anima.pageImage(1), second);
    EXPECT_EQ(anima.pageImage(2), L"skin/anima/3.png");
    EXPECT_EQ(anima.pageCaption(2), L"Third");

    // Banner content arrives later: the next slide shows it, without the skin's captions.
    const std::wstring first = platform::Widen(dir.write("banner1.png", PngOfSize(650, 300)));
    (*banners)[1].localPath = first;
    anima.refreshImages();
    EXPECT_EQ(anima.pageImage(0), first);
    EXPECT_EQ(anima.pageImage(2), L"skin/anima/3.png");
    for (int i = 0; i < 3; ++i) {
        // This includes the third page, which lost its caption although its picture is still the
        // skin's.
        EXPECT_EQ(anima.pageCaption(i), L"");
    }
    anima.showPage(2);
    slideToEnd();
    auto* view = banner()->GetItemAt(0);
    EXPECT_EQ(view->GetBkImage(), L"skin/anima/3.png");
}

TEST_F(RunningViewTest, ClickOnADownloadedBannerOpensItsJumpUrl) {
    bltest::TempDir dir;
    bltest::FakeShellOpen desktop;
    auto banners = std::make_shared<std::map<int, BannerInfo>>();
    for (int number : {1, 2}) {
        BannerInfo& info = (*banners)[number];
        info.localPath = platform::Widen(
            dir.write("banner" + std::to_string(number) + ".png", PngOfSize(650, 300)));
        // The number in the link tells which banner a click reached.
        info.jumpUrl = L"https://www.kelvo.example/offer-" + std::to_wstring(number);
        info.sort = number;
    }
    // Slot 3 has a record but its picture never arrived: the page shows the skin's picture.
    (*banners)[3].jumpUrl = L"https://www.kelvo.example/offer-3";
    CAnimaEx& anima = carousel(3, banners);
    anima.loadPages();
    const auto hwnd = window_->GetHWND();
    const ui::RECT area = banner()->GetPos();
    const int middle = (area.top + area.bottom) / 2;
    const auto clickAt = [&](int x) {
        return ui::HeadlessDriver::ClickAt(hwnd, ui::POINT{x, middle});
    };

    // On the caption as on the picture.
    ASSERT_TRUE(clickAt(area.left + 325));
    // Ten pixels below the top lies inside the caption, which is 92 pixels high in the skin.
    ASSERT_TRUE(ui::HeadlessDriver::ClickAt(hwnd, ui::POINT{area.left + 325, area.top + 10}));
    EXPECT_EQ(desktop.openedUrls(),
              (std::vector<std::string>{"https://www.kelvo.example/offer-1",
                                        "https://www.kelvo.example/offer-1"}));

    // A third of the way into a slide both pictures are on screen: the one under the pointer
    // is the one opened.
    anima.nextPage();
    driver_.AdvanceClock(CAnimaEx::kSlidePeriodMs * 5);
    ASSERT_TRUE(anima.isMoving());
    // Item 1 is the incoming page, so its left edge is where the pictures meet. Five steps of 43
    // pixels put it 650 - 215 = 435 from the left in a 650-pixel banner.
    const int boundary = banner()->GetItemAt(1)->GetPos().left;
    // The two checks keep both clicks, 40 pixels to either side of the boundary, inside the
    // banner.
    ASSERT_GT(boundary, area.left + 50);
    ASSERT_LT(boundary, area.right - 50);
    ASSERT_TRUE(clickAt(boundary - 40));
    ASSERT_TRUE(clickAt(boundary + 40));
    slideToEnd();
    // During the slide this spot still belonged to the first page; now the second fills the
    // banner, so its link is the fifth one opened.
    ASSERT_TRUE(clickAt(area.left + 100));
    EXPECT_EQ(desktop.openedUrls(),
              (std::vector<std::string>{
                  "https://www.kelvo.example/offer-1", "https://www.kelvo.example/offer-1",
                  "https://www.kelvo.example/offer-1", "https://www.kelvo.example/offer-2",
                  "https://www.kelvo.example/offer-2"}));

    // The skin's own picture leads nowhere, whatever record its slot has.
    anima.nextPage();
    slideToEnd();
    ASSERT_EQ(anima.currentPage(), 2);
    ASSERT_TRUE(clickAt(area.left + 325));
    // The count stays at the five clicks made so far: a link alone is not enough, the page must
    // also show a downloaded picture.
    EXPECT_EQ(desktop.requestedUrls().size(), 5u);

    // Only a web page is opened: anything else never reaches the desktop.
    anima.nextPage();
    slideToEnd();
    ASSERT_EQ(anima.currentPage(), 0);
    for (const wchar_t* link : {L"", L"javascript:alert(1)", L"file:///bin/sh", L"/bin/sh",
                                L"ftp://www.kelvo.example/x", L"https://", L"http:///etc"}) {
        (*banners)[1].jumpUrl = link;
        ASSERT_TRUE(clickAt(area.left + 325));
        EXPECT_EQ(desktop.requestedUrls().size(), 5u) << platform::Narrow(link);
    }
    (*banners)[1].jumpUrl = L"HTTP://www.kelvo.example/upper";
    ASSERT_TRUE(clickAt(area.left + 325));
    // The scheme is matched without regard to case, and the link is passed on as written.
    EXPECT_EQ(desktop.openedUrls().back(), "HTTP://www.kelvo.example/upper");

    // Pressed on the carousel and let go elsewhere: no click.
    ASSERT_TRUE(ui::HeadlessDriver::Drag(hwnd, ui::POINT{area.left + 325, middle},
                                         ui::POINT{area.left + 325, area.bottom + 50}));
    // Six is the five clicks from before plus the upper-case link; the drag adds nothing.
    EXPECT_EQ(desktop.requestedUrls().size(), 6u);
}

}  // namespace
