// The renderer: skin images with their drawing rules, text and rich text with link areas,
// right-to-left text, whole windows with round corners, and screenshots of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/ZipWriter.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CEditUI.h"
#include "platform/ui/CRichEditUI.h"
#include "platform/ui/CTextUI.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/ImageAttribute.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/MarkupText.h"
#include "platform/ui/OffscreenImage.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WindowRenderer.h"

using namespace ui;

namespace {

// Colours are 0xAARRGGBB and opaque. The tests compare the whole 32-bit pixel, so a match also
// proves full alpha, and 0 stands for a pixel nothing has drawn on.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

std::string screenshotPath(const std::string& name) {
    return std::string(BL_BUILD_DIR) + "/screenshots/test-" + name + ".png";
}

// A PNG painted with rectangles of colour.
std::string makePng(int width, int height,
                    const std::vector<std::pair<RECT, std::uint32_t>>& fills) {
    // The image starts out transparent and the fills are painted in the order given, so a later
    // rectangle covers an earlier one. Whatever no fill reaches stays at 0.
    OffscreenImage image(width, height);
    Canvas canvas(image.Context(), nullptr);
    for (const auto& [rc, color] : fills) {
        canvas.FillRect(rc, color);
    }
    return image.EncodePng();
}

// 30x30: blue corners of 10, green edges, red middle.
std::string ninePatchPng() {
    // The order matters: green covers the whole image first, then the red middle and the four blue
    // corners are painted over it, which leaves green only along the edges.
    return makePng(30, 30,
                   {{RECT{0, 0, 30, 30}, kGreen},
                    {RECT{10, 10, 20, 20}, kRed},
                    {RECT{0, 0, 10, 10}, kBlue},
                    {RECT{20, 0, 30, 10}, kBlue},
                    {RECT{0, 20, 10, 30}, kBlue},
                    {RECT{20, 20, 30, 30}, kBlue}});
}

// The pixel tests rely on the rows this layout stacks from the top: title at y 0 to 30, links at
// 30 to 70, pic at 70 to 110, and below that only the root's colour down to 160. Changing a height
// here moves the points those tests read.
const char* kWindowLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="240,160" caption="0,0,0,30" roundcorner="16,16" bktrans="true">
  <Font id="0" name="Microsoft YaHei" size="12" default="true"/>
  <Font id="1" name="Microsoft YaHei" size="16" bold="true"/>
  <VerticalLayout name="root" bkcolor="#FF336699">
    <Label name="title" height="30" text="Title" textcolor="#FFFFFFFF" font="1"/>
    <Text name="links" height="40" textcolor="#FF000000" bkcolor="#FFFFFFFF"
          text="Read the {a}{u}{c #8BD06B}Privacy Policy{/c}{/u}{/a} and the {a http://x}Licence{/a}."/>
    <Control name="pic" height="40" bkimage="file='nine.png' corner='10,10,10,10'"/>
  </VerticalLayout>
</Window>)";

// Rows from the top: edit 0 to 24, combo 24 to 48, rich 48 to 108, panel 108 to 188, bar 188 to
// 198, state_btn 198 to 218. Expected scroll ranges come from these heights too: the panel holds
// 300 + 20 in 80, and the combo holds five items of 20 in a drop box of 60.
const char* kControlsLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,320">
  <Font id="0" name="Microsoft YaHei" size="12" default="true"/>
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <Edit name="edit" height="24" maxchar="12" textcolor="#FF000000" bordersize="1"
          bordercolor="#FF808080" focusbordercolor="#FF00C000"/>
    <Combo name="combo" height="24" itemhotbkcolor="#FFFFFF00" dropboxsize="0,60">
      <ListLabelElement text="One" userdata="1" height="20" selected="true"/>
      <ListLabelElement text="Two" userdata="2" height="20"/>
      <ListLabelElement text="Three" userdata="3" height="20"/>
      <ListLabelElement text="Four" userdata="4" height="20"/>
      <ListLabelElement text="Five" userdata="5" height="20"/>
    </Combo>
    <RichEdit name="rich" height="60" readonly="true" textcolor="#FF000000"/>
    <VerticalLayout name="panel" vscrollbar="true" height="80" inset="0,0,10,0">
      <Control name="tall" height="300" bkcolor="#FF00FF00"/>
      <Button name="bottom_btn" height="20" bkcolor="#FFFF0000"/>
    </VerticalLayout>
    <Progress name="bar" height="10" value="50" foreimage="red.png" bkcolor="#FF0000FF"/>
    <Button name="state_btn" height="20" normalimage="red.png"
            hotimage="file='quads.png' source='10,0,20,10'" disabledimage="file='quads.png' source='0,10,10,20'"/>
  </VerticalLayout>
</Window>)";

// The static local runs the lambda on the first call only, so all tests in the process share one
// skin. Later calls just repeat the assertion, which makes every test that needs the skin fail if
// the install failed.
void installSkin() {
    static const bool installed = [] {
        // The last two entries are broken on purpose. fake.png has a GIF signature under a PNG
        // name. huge.png is a real 1x1 PNG whose four bytes at offset 16, the big-endian width
        // that follows the 8-byte signature, chunk length and chunk type, become 00 01 00 00, or
        // 65536. The explicit length 4 keeps the zero bytes in the string.
        const auto zip = platform::BuildZip({
            {"Window.xml", kWindowLayout},
            {"Controls.xml", kControlsLayout},
            {"red.png", makePng(10, 10, {{RECT{0, 0, 10, 10}, kRed}})},
            {"quads.png", makePng(20, 20,
                                  {{RECT{0, 0, 10, 10}, kRed},
                                   {RECT{10, 0, 20, 10}, kGreen},
                                   {RECT{0, 10, 10, 20}, kBlue},
                                   {RECT{10, 10, 20, 20}, kWhite}})},
            {"nine.png", ninePatchPng()},
            {"fake.png", "GIF89a" + std::string(40, '\0')},
            {"huge.png", makePng(1, 1, {}).replace(16, 4, std::string("\x00\x01\x00\x00", 4))},
        });
        // The test of zip comes first so that a failed build is reported as not installed instead
        // of being dereferenced.
        return zip && CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
    }();
    ASSERT_TRUE(installed);
}

// A fresh 100x80 transparent image for each test. The image must be declared before the canvas,
// because members are built in that order and the canvas takes the image's context. Without a
// manager the canvas draws left to right.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { installSkin(); }
    OffscreenImage image{100, 80};
    Canvas canvas{image.Context(), nullptr};
};

TEST_F(CanvasTest, ImageRulesPlaceStretchAndSliceTheImage) {
    struct Case {
        const wchar_t* attribute;
        RECT rc;
        std::vector<std::pair<POINT, std::uint32_t>> expected;
    };
    // Right and bottom are exclusive, so the points sit on both sides of an edge. With dest
    // 5,5,15,15 in a rectangle at 20,20 the image covers 25 to 34, and 24 and 35 stay empty. With
    // corners of 10 in 90x60 the blue squares end at 9 and start again at 80 across and 50 down,
    // so 11,11 and 78,48 already belong to the stretched red middle.
    const Case cases[] = {
        // A plain name fills the rectangle.
        {L"red.png", RECT{10, 10, 50, 30}, {{{10, 10}, kRed}, {{49, 29}, kRed}, {{50, 30}, 0}}},
        // dest is relative to the rectangle.
        {L"file='red.png' dest='5,5,15,15'",
         RECT{20, 20, 60, 60},
         {{{25, 25}, kRed}, {{34, 34}, kRed}, {{24, 25}, 0}, {{35, 35}, 0}}},
        // source picks a part of the image: the green quadrant, stretched.
        {L"file='quads.png' source='10,0,20,10'",
         RECT{0, 0, 40, 40},
         {{{1, 1}, kGreen}, {{38, 38}, kGreen}}},
        // corner keeps the corners' size while the middle stretches.
        {L"file='nine.png' corner='10,10,10,10'",
         RECT{0, 0, 90, 60},
         {{{0, 0}, kBlue},
          {{9, 9}, kBlue},
          {{89, 59}, kBlue},
          {{80, 50}, kBlue},
          {{45, 5}, kGreen},
          {{5, 30}, kGreen},
          {{45, 30}, kRed},
          {{11, 11}, kRed},
          {{78, 48}, kRed}}},
        // hole leaves the middle out.
        {L"file='nine.png' corner='10,10,10,10' hole='true'",
         RECT{0, 0, 90, 60},
         {{{45, 30}, 0}, {{45, 5}, kGreen}}},
        // A dest larger than the rectangle is clipped to it.
        {L"file='red.png' dest='0,0,500,500'",
         RECT{0, 0, 20, 20},
         {{{19, 19}, kRed}, {{21, 21}, 0}}},
    };
    for (const Case& c : cases) {
        // Each case draws on its own image, since a pixel left by an earlier case could satisfy or
        // spoil a check for colour or for 0.
        OffscreenImage target(100, 80);
        Canvas drawing(target.Context(), nullptr);
        EXPECT_TRUE(drawing.DrawImage(c.rc, c.attribute)) << platform::Narrow(c.attribute);
        for (const auto& [pt, color] : c.expected) {
            EXPECT_EQ(target.Pixel(pt.x, pt.y), color)
                << platform::Narrow(c.attribute) << " at " << pt.x << "," << pt.y;
        }
    }
}

// A right-to-left window counts dest from the right edge; only an image marked mirror (an
// arrow, a fill) is drawn flipped, a picture keeps its sides.
TEST_F(CanvasTest, RightToLeftWindowsPlaceImagesFromTheRightAndFlipOnlyMarkedOnes) {
    // The canvas learns the direction from its manager, so a second canvas with a right-to-left
    // manager is put on the fixture's image.
    CPaintManagerUI manager;
    manager.SetLayoutRTL(true);
    Canvas mirrored{image.Context(), &manager};
    const RECT rc{0, 0, 100, 80};
    EXPECT_TRUE(mirrored.DrawImage(rc, L"file='quads.png' dest='0,0,20,20'"));
    EXPECT_TRUE(mirrored.DrawImage(rc, L"file='quads.png' dest='0,40,20,60' mirror='true'"));
    // In a width of 100, dest 0 to 20 lands on x 80 to 100. The plain image keeps red at 85 and
    // green at 95. The one marked mirror, 40 lower, has them swapped and its blue quarter moves
    // from the left to the right. The points at 15 and 79 show that nothing is drawn at or towards
    // the left.
    const std::pair<POINT, std::uint32_t> expected[] = {
        {{85, 5}, kRed},    {{95, 5}, kGreen}, {{85, 15}, kBlue}, {{15, 5}, 0},
        {{85, 45}, kGreen}, {{95, 45}, kRed},  {{95, 55}, kBlue}, {{79, 45}, 0},
    };
    for (const auto& [pt, color] : expected) {
        EXPECT_EQ(image.Pixel(pt.x, pt.y), color) << pt.x << "," << pt.y;
    }
    // Left to right, a marked image is drawn as it is.
    canvas.DrawImage(RECT{0, 0, 20, 20}, L"file='quads.png' mirror='true'");
    // Flipped, this point would be green. The earlier draws stayed at x 80 and beyond, so the red
    // can only come from this one.
    EXPECT_EQ(image.Pixel(5, 5), kRed);
}

TEST_F(CanvasTest, FadeBlendsTheImage) {
    ASSERT_TRUE(canvas.DrawImage(RECT{0, 0, 10, 10}, L"file='red.png' fade='128'"));
    const std::uint32_t pixel = image.Pixel(5, 5);
    // fade 128 of 255 leaves an alpha of about 128, with a margin of 2 for rounding. The colour
    // read back is still full red, so Pixel gives the colour without the alpha multiplied in.
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 2);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
}

TEST_F(CanvasTest, MissingBrokenOrOversizedImagesDrawNothing) {
    // In turn: a name not in the skin, content that is not a PNG, a width beyond what is accepted,
    // a quote that is never closed, an empty attribute, and an empty file name beside a valid
    // dest.
    for (const wchar_t* attribute : {L"absent.png", L"fake.png", L"huge.png", L"file='red.png", L"",
                                     L"file='' dest='0,0,10,10'"}) {
        EXPECT_FALSE(canvas.DrawImage(RECT{0, 0, 100, 80}, attribute))
            << platform::Narrow(attribute);
    }
    // One check after all the attributes is enough, as they drew on the same image. Every seventh
    // pixel is sampled in both directions.
    for (int y = 0; y < 80; y += 7) {
        for (int x = 0; x < 100; x += 7) {
            ASSERT_EQ(image.Pixel(x, y), 0u);
        }
    }
}

TEST_F(CanvasTest, LocalImagesAreReadAgainWhenTheFileChanges) {
    const std::string path = std::string(BL_BUILD_DIR) + "/tests/renderer-banner.png";
    // The lambda must return void because ASSERT_NE leaves it with a plain return. Opening with
    // "wb" cuts the old content, so the second write replaces the file; it does not create the
    // folder, which has to exist already.
    const auto write = [&path](const std::string& bytes) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    write(makePng(4, 4, {{RECT{0, 0, 4, 4}, kRed}}));
    const std::wstring name = platform::Widen(path);
    ASSERT_TRUE(canvas.DrawImage(RECT{0, 0, 4, 4}, name));
    EXPECT_EQ(image.Pixel(1, 1), kRed);
    write(makePng(5, 5, {{RECT{0, 0, 5, 5}, kBlue}}));  // another size: seen as changed
    // The same name is drawn into the same rectangle, so a stale cached image would leave the
    // pixel red.
    ASSERT_TRUE(canvas.DrawImage(RECT{0, 0, 4, 4}, name));
    EXPECT_EQ(image.Pixel(1, 1), kBlue);
    std::filesystem::remove(path);
    // An image that was drawn before must not be served from memory once its file is gone.
    EXPECT_FALSE(canvas.DrawImage(RECT{0, 0, 4, 4}, name));
}

TEST(ImageAttributes, ParseEveryRuleAndKeepValuesInRange) {
    // Two values are out of range on purpose: the corner's -1 is raised to 0 and the fade of 300
    // is lowered to 255. ytiled is left out to show that a flag not given stays false.
    const ImageAttribute full = ParseImageAttribute(
        L"file='a.png' dest='1,2,3,4' source='5,6,7,8' corner='-1,2,3,4' fade='300' hole='true' "
        L"xtiled='true'");
    EXPECT_EQ(full.file, L"a.png");
    ASSERT_TRUE(full.dest && full.source);
    EXPECT_EQ(*full.dest, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(*full.source, (RECT{5, 6, 7, 8}));
    EXPECT_EQ(full.corner, (RECT{0, 2, 3, 4}));
    EXPECT_EQ(full.fade, 255);
    EXPECT_TRUE(full.hole && full.xtiled && !full.ytiled);
    EXPECT_EQ(ParseImageAttribute(L"skin/anima/1.png").file, L"skin/anima/1.png");
    // A rule that is not given is an empty optional, which differs from a rectangle of zeros. That
    // is why dest and source are checked above before they are dereferenced.
    EXPECT_FALSE(ParseImageAttribute(L"skin/a.png").dest.has_value());
}

// Columns that hold ink of some colour other than the background.
std::pair<int, int> inkedColumns(const OffscreenImage& image, RECT rc) {
    // Returns the first and last inked column, both inclusive, or -1 and -1 when there is no ink.
    int first = -1;
    int last = -1;
    for (int x = rc.left; x < rc.right; ++x) {
        for (int y = rc.top; y < rc.bottom; ++y) {
            // Ink is judged by alpha alone, so this works only for images whose background is
            // transparent; on an opaque one every column would count. The threshold skips the
            // faintest edges of smoothed letters, and one such pixel is enough for a column.
            if ((image.Pixel(x, y) >> 24) > 0x40) {
                if (first < 0) {
                    first = x;
                }
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// Alignment follows the reading direction. In a left-to-right window "left" is where the line
// reads from, so an Arabic line starts at the right edge; in a right-to-left window (the
// manager's direction) every line starts at the right edge, and text that places itself
// (DT_NOMIRROR) is drawn as in a left-to-right one.
TEST(CanvasText, AlignmentFollowsTheReadingDirection) {
    // Arabic is written from right to left. Hindi also needs its letters shaped but runs left to
    // right, so it must not be moved to the right edge.
    const std::wstring arabic = L"\u062A\u062B\u0628\u064A\u062A \u0627\u0644\u0622\u0646";
    const std::wstring hindi =
        L"\u0905\u092D\u0940 \u0907\u0902\u0938\u094D\u091F\u0949\u0932 \u0915\u0930\u0947\u0902";
    struct Case {
        std::wstring text;
        unsigned style;
        bool rightToLeftWindow;
        bool expectRight;  // ink in the right part only
    };
    // DT_LEFT acts as the side where reading starts and DT_RIGHT as the side where it ends. So in
    // a right-to-left window DT_RIGHT puts both the Latin and the Arabic text at the left edge.
    const Case cases[] = {
        {L"Install now", DT_LEFT | DT_SINGLELINE | DT_VCENTER, false, false},
        {L"Install now", DT_RIGHT | DT_SINGLELINE | DT_VCENTER, false, true},
        {arabic, DT_LEFT | DT_SINGLELINE, false, true},
        {arabic, DT_LEFT | DT_WORDBREAK, false, true},
        {hindi, DT_LEFT | DT_SINGLELINE, false, false},
        {L"Install now", DT_LEFT | DT_SINGLELINE | DT_VCENTER, true, true},
        {L"Install now", DT_LEFT | DT_WORDBREAK, true, true},
        {L"Install now", DT_RIGHT | DT_SINGLELINE, true, false},
        {arabic, DT_LEFT | DT_SINGLELINE, true, true},
        {arabic, DT_RIGHT | DT_WORDBREAK, true, false},
        {L"/opt/Kelvo", DT_LEFT | DT_SINGLELINE | DT_NOMIRROR, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Narrow(c.text) +
                     (c.rightToLeftWindow ? ", right-to-left window" : ", left-to-right window"));
        CPaintManagerUI manager;
        manager.SetLayoutRTL(c.rightToLeftWindow);
        OffscreenImage image(300, 40);
        Canvas canvas(image.Context(), &manager);
        canvas.DrawText(RECT{0, 0, 300, 40}, c.text, -1, 0xFF000000, c.style);
        const auto [first, last] = inkedColumns(image, RECT{0, 0, 300, 40});
        // This has to come first: with no ink both values are -1, and the checks for the left side
        // would pass on an empty image.
        ASSERT_GE(first, 0);
        // Each text is shorter than half of the 300 pixels, so its ink must touch the expected
        // edge and stay out of the other half. Text that was centred or filled the line would fail
        // one of the two checks.
        if (c.expectRight) {
            EXPECT_GT(first, 150);
            EXPECT_GE(last, 290);
        } else {
            EXPECT_LT(first, 10);
            EXPECT_LT(last, 150);
        }
    }
}

TEST(CanvasText, LongAndMalformedTextIsDrawnWithinItsRectangle) {
    OffscreenImage image(200, 60);
    Canvas canvas(image.Context(), nullptr);
    const std::wstring longText(10000, L'W');
    canvas.DrawText(RECT{10, 10, 190, 30}, longText, -1, 0xFF000000,
                    DT_SINGLELINE | DT_END_ELLIPSIS);
    const auto [first, last] = inkedColumns(image, RECT{0, 0, 200, 60});
    EXPECT_GE(first, 10);
    EXPECT_LT(last, 190);
    EXPECT_GT(last, 150);  // the line is used up to the ellipsis
    // Tags left open, closed without being opened, given bad values or cut off in the middle, and
    // characters that are not valid Unicode. Drawing has to survive them all.
    for (const wchar_t* markup : {L"{a}open{c #12}{f 99}{u}{b}{i", L"{/a}{/c}{/f}x{a}", L"{", L"}{",
                                  L"{c}{f}{a}{/u}", L"\xD800\x110000\0x"}) {
        Canvas::LinkAreas areas;
        canvas.DrawMarkupText(RECT{0, 30, 200, 60}, markup, 7, 0, DT_WORDBREAK, areas);
        // None of these strings opens more than one link, so a malformed tag must not make the
        // list of areas grow.
        EXPECT_LE(areas.size(), 2u);
    }
}

TEST(CanvasText, MeasuresAndLaysOutCarets) {
    // Measuring needs neither a drawing context nor a manager. The edit box tests use the same
    // kind of canvas to turn a word into a mouse position.
    Canvas canvas(nullptr, nullptr);
    const SIZE one = canvas.MeasureText(L"Hello", -1);
    EXPECT_GT(one.cx, 10);
    EXPECT_GT(one.cy, 8);
    // The last argument limits the width: the text wraps at 60 pixels and takes more than two
    // lines' height.
    const SIZE wrapped = canvas.MeasureText(L"Hello world again and again", -1, 60);
    EXPECT_LE(wrapped.cx, 60);
    EXPECT_GT(wrapped.cy, one.cy * 2);
    // There is one offset before each character and one after the last, so three characters give
    // four. The last offset is therefore the width of the whole text.
    const std::vector<int> carets = canvas.CaretOffsets(L"abc", -1);
    ASSERT_EQ(carets.size(), 4u);
    EXPECT_EQ(carets[0], 0);
    EXPECT_LT(carets[1], carets[2]);
    EXPECT_LT(carets[2], carets[3]);
    EXPECT_GT(canvas.LineHeight(-1), 8);
}

TEST(RichText, RunsCarryStyleAndLinkIndex) {
    // The tags vanish from the text and {n} becomes a line break. A carries font 1 and the colour,
    // B the underline and link 0, and D is bold because {b} stays in force to the end when it is
    // not closed. Outside a link the index is -1. The number of runs is only a lower bound, so the
    // break may have a run of its own.
    const RichText rich = ParseRichText(L"{f 1}{c #112233}A{/c}{/f}{a x}{u}B{/u}{/a}{n}C{b}D");
    EXPECT_EQ(rich.utf8, "AB\nCD");
    EXPECT_EQ(rich.linkCount, 1);
    ASSERT_GE(rich.runs.size(), 4u);
    EXPECT_EQ(rich.runs[0].font, 1);
    EXPECT_EQ(rich.runs[0].color, 0xFF112233u);
    EXPECT_EQ(rich.runs[1].link, 0);
    EXPECT_TRUE(rich.runs[1].underline);
    EXPECT_TRUE(rich.runs.back().bold);
    EXPECT_EQ(rich.runs.back().link, -1);
}

TEST(RichText, CharactersTheTextLibraryCannotTakeBecomeReplacementCharacters) {
    // Built from a list of characters so that the zero in the middle is kept; a plain literal
    // would end there. 0x110000 is one past the last Unicode code point and needs a wchar_t of 32
    // bits.
    const std::wstring text{
        L'a', L'\0', L'b', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'\u00e9'};
    EXPECT_EQ(ParseRichText(text).utf8,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
}

// Records what reaches the window: the index of each link followed and the name of each control
// clicked, in order of arrival. The tests compare these lists after driving the mouse.
class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::wstring skin = L"Window.xml") : skin_(std::move(skin)) {
        // The handler keeps a pointer to this window, so the object must not be copied or moved;
        // the fixture builds it in place as a member.
        BindNotify(DUI_MSGTYPE_LINK,
                   [this](TNotifyUI& msg) { links.push_back(static_cast<int>(msg.wParam)); });
    }
    std::wstring GetWindowClassName() const override { return L"RendererTestWnd"; }
    std::wstring GetSkinFile() override { return skin_; }
    void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender->GetName()); }
    std::vector<int> links;
    std::vector<std::wstring> clicks;
    std::wstring skin_;
};

// The test window opened on one skin file before each test and destroyed after it.
class OpenWindowTest : public ::testing::Test {
protected:
    explicit OpenWindowTest(const wchar_t* skin) : window{skin} {}
    // The skin has to be installed before Create, which loads the layout named by GetSkinFile. If
    // that fails, the skin error goes into the message.
    void SetUp() override {
        installSkin();
        ASSERT_NE(window.Create(nullptr, L"Renderer", WS_POPUP, 0), nullptr)
            << platform::Narrow(window.GetSkinError());
        window.ShowWindow();
        HeadlessDriver::Pump();
    }
    void TearDown() override {
        // The window may be gone already, or may never have been created if SetUp failed, so the
        // handle is checked before it is destroyed.
        if (IsWindow(window.GetHWND())) {
            CWindowWnd::Destroy(window.GetHWND());
        }
        HeadlessDriver::Pump();
    }

    // Declared before the window so that it is built first and destroyed last: the driver is in
    // place for the window's whole life.
    HeadlessDriver driver;
    TestWindow window;
};

class RenderedWindowTest : public OpenWindowTest {
protected:
    RenderedWindowTest() : OpenWindowTest(L"Window.xml") {}
    CTextUI* links() {
        // The cast is not checked at run time, so the name must belong to a Text element in the
        // layout. A missing control stays null, which the caller tests for.
        return static_cast<CTextUI*>(window.GetPaintManager().FindControl(L"links"));
    }
};

TEST_F(RenderedWindowTest, DrawsTheTreeInsideRoundTransparentCorners) {
    const auto image = RenderWindow(window);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 240);
    EXPECT_EQ(image->Height(), 160);
    EXPECT_EQ(image->Pixel(0, 0), 0u);               // cut by the round corner, transparent
    EXPECT_EQ(image->Pixel(239, 159), 0u);           // the same at the other end
    // The 16 in roundcorner is the full width of the curve, not its radius: with a radius of 16
    // this point would still be on the curve and not fully opaque.
    EXPECT_EQ(image->Pixel(8, 1) >> 24, 0xFFu);      // along the top edge past the curve
    EXPECT_EQ(image->Pixel(120, 140), 0xFF336699u);  // the root's colour below the children
    // The picture's row starts at y 70, so this point is 2 across and 1 down inside the 10x10
    // corner.
    EXPECT_EQ(image->Pixel(2, 71), kBlue);           // the image's corner slice
    EXPECT_EQ(image->Pixel(120, 90), kRed);          // its middle
    // The title: its white letters on the root's blue, in the title row only.
    const auto whiteIn = [&](RECT rc) {
        int count = 0;
        for (int x = rc.left; x < rc.right; ++x) {
            for (int y = rc.top; y < rc.bottom; ++y) {
                const std::uint32_t p = image->Pixel(x, y);
                // Smoothed letters have mixed colours at their edges, so a pixel counts as white
                // when red, green and blue are each above 0xC0. The root's 336699 stays well below
                // that. The links row has a white background of its own and is left out of both
                // areas checked.
                count += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
            }
        }
        return count;
    };
    EXPECT_GT(whiteIn(RECT{0, 0, 240, 30}), 0);
    EXPECT_EQ(whiteIn(RECT{0, 110, 240, 160}), 0);
    ASSERT_TRUE(HeadlessDriver::SaveScreenshot(window, screenshotPath("renderer-window")));
    EXPECT_TRUE(std::filesystem::exists(screenshotPath("renderer-window")));
}

TEST_F(RenderedWindowTest, LinksAreHitWhereTheyAreDrawn) {
    CTextUI* text = links();
    ASSERT_NE(text, nullptr);
    // Rendered before the areas are read, because link areas are a product of drawing the
    // marked-up text.
    const auto image = RenderWindow(window);
    ASSERT_NE(image, nullptr);
    const auto first = text->GetLinkArea(0);
    const auto second = text->GetLinkArea(1);
    ASSERT_TRUE(first && second);
    // The first link is drawn in its colour inside its area.
    bool coloured = false;
    for (int x = first->left; x < first->right && !coloured; ++x) {
        for (int y = first->top; y < first->bottom && !coloured; ++y) {
            const std::uint32_t p = image->Pixel(x, y);
            // The link's colour 8BD06B has green D0 above A0 and red 8B below it. The white
            // background fails on red and the black text fails on green, so only the link's own
            // letters can match.
            coloured = ((p >> 8) & 0xFF) > 0xA0 && ((p >> 16) & 0xFF) < 0xA0;
        }
    }
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(HeadlessDriver::ClickLink(window, L"links", 1));
    EXPECT_TRUE(HeadlessDriver::ClickLink(window, L"links", 0));
    EXPECT_FALSE(HeadlessDriver::ClickLink(window, L"links", 2));
    // Text outside the links is not a link.
    const RECT& pos = text->GetPos();
    EXPECT_TRUE(HeadlessDriver::ClickAt(window, POINT{pos.left + 2, first->top + 2}));
    // The links were clicked in the order 1, 0. The missing link 2 and the click on plain text
    // added nothing.
    EXPECT_EQ(window.links, (std::vector<int>{1, 0}));
}

TEST_F(RenderedWindowTest, CaptionDragsExceptOverControlsThatTakeClicks) {
    CPaintManagerUI& manager = window.GetPaintManager();
    // The layout's caption strip is 30 high. The first point is over the title label, which lets
    // the drag through; the second is in the links row below the strip.
    EXPECT_TRUE(manager.IsCaptionPoint(POINT{100, 10}));
    EXPECT_FALSE(manager.IsCaptionPoint(POINT{100, 50}));
}

class ControlsTest : public OpenWindowTest {
protected:
    ControlsTest() : OpenWindowTest(L"Controls.xml") {}
    template <typename T>
    T* find(const wchar_t* name) {
        // As the cast is unchecked, T must be the control's real class or one of its bases. Tests
        // that need only the position or the enabled state ask for CControlUI.
        return static_cast<T*>(window.GetPaintManager().FindControl(name));
    }
    static POINT centre_of(const RECT& rc) {
        return POINT{rc.left + rc.width() / 2, rc.top + rc.height() / 2};
    }
    static POINT centre(const CControlUI* control) { return centre_of(control->GetPos()); }
};

TEST_F(ControlsTest, EditBoxTypesSelectsReplacesAndPastes) {
    auto* edit = find<CEditUI>(L"edit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(HeadlessDriver::TypeInto(window, L"edit", L"hello world"));
    EXPECT_EQ(edit->GetText(), L"hello world");
    EXPECT_EQ(edit->GetCaret(), 11u);
    // A drag from the start to the middle selects the first word.
    const RECT& rc = edit->GetPos();
    const auto image = RenderWindow(window);
    // The text begins 1 pixel in, after the border. The last caret offset of "hello" is the x just
    // after the o, so the drag ends between the word and the space.
    ASSERT_TRUE(HeadlessDriver::Drag(
        window, POINT{rc.left + 1, centre(edit).y},
        POINT{rc.left + 1 + Canvas(nullptr, nullptr).CaretOffsets(L"hello", -1).back(),
              centre(edit).y}));
    EXPECT_EQ(edit->GetSelText(), L"hello");
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"bye"));
    EXPECT_EQ(edit->GetText(), L"bye world");
    // Ctrl+A, Ctrl+C, End, Ctrl+V: the text twice, cut at maxchar (12).
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"\x01\x03"));
    EXPECT_EQ(Clipboard().GetText().value_or(L""), L"bye world");
    // End drops the selection first, otherwise the paste would replace the text. Nine characters
    // are there and the limit is 12, so only "bye" of the pasted text fits.
    ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_END));
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"\x16"));
    EXPECT_EQ(edit->GetText(), L"bye worldbye");
    // Pasted line breaks and tabs are dropped; a cut removes the selection.
    edit->SetText(L"");
    Clipboard().SetText(L"a\nb\tc");
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"\x16"));
    EXPECT_EQ(edit->GetText(), L"abc");
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"\x01\x18"));
    EXPECT_EQ(edit->GetText(), L"");
    EXPECT_EQ(Clipboard().GetText().value_or(L""), L"abc");
    // Focused, the box shows its focus border.
    const auto focused = RenderWindow(window);
    ASSERT_NE(focused, nullptr);
    // The middle of the top row lies on the 1 pixel border, which is 808080 without focus.
    EXPECT_EQ(focused->Pixel(rc.left + rc.width() / 2, rc.top), 0xFF00C000u);
    EXPECT_TRUE(HeadlessDriver::SaveScreenshot(window, screenshotPath("edit")));
}

TEST_F(ControlsTest, ShiftWithArrowsHomeEndOrAClickExtendsTheSelection) {
    auto* edit = find<CEditUI>(L"edit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(HeadlessDriver::TypeInto(window, L"edit", L"hello world"));
    // Typing left the caret at 11. Five steps back bring it to 6, so the selection covers 6 to 11.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_LEFT, MK_SHIFT));
    }
    EXPECT_EQ(edit->GetSelText(), L"world");
    ASSERT_TRUE(HeadlessDriver::TypeText(window, L"there"));
    EXPECT_EQ(edit->GetText(), L"hello there");
    ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_HOME));
    ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_RIGHT, MK_SHIFT));
    // The selection keeps its starting point at 0 while the caret goes on from 1 to the end, so
    // the two keys together select everything.
    ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_END, MK_SHIFT));
    EXPECT_EQ(edit->GetSelText(), L"hello there");
    // Without Shift an arrow ends the selection at its side.
    ASSERT_TRUE(HeadlessDriver::PressKey(window, VK_LEFT));
    EXPECT_EQ(edit->GetSelText(), L"");
    EXPECT_EQ(edit->GetCaret(), 0u);
    // A Shift+click selects from the caret to the click.
    const RECT& rc = edit->GetPos();
    const int helloWidth = Canvas(nullptr, nullptr).CaretOffsets(L"hello", -1).back();
    // The caret is still at 0 from the Left key above, and that is where this selection starts.
    ASSERT_TRUE(
        HeadlessDriver::ClickAt(window, POINT{rc.left + 1 + helloWidth, centre(edit).y}, MK_SHIFT));
    EXPECT_EQ(edit->GetSelText(), L"hello");
    ASSERT_TRUE(HeadlessDriver::ClickAt(window, POINT{rc.left + 1 + helloWidth, centre(edit).y}));
    EXPECT_EQ(edit->GetSelText(), L"");
}

TEST_F(ControlsTest, ComboListOpensOverTheWindowAndPicksTheClickedItem) {
    auto* combo = find<CComboUI>(L"combo");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(HeadlessDriver::Click(window, L"combo"));
    ASSERT_TRUE(combo->IsDropped());
    const RECT list = combo->GetDropRect();
    EXPECT_EQ(list.top, combo->GetPos().bottom);
    // The list covers the rich text below the box; hovering an item lights it.
    CControlUI* third = combo->GetItemAt(2);
    ASSERT_TRUE(HeadlessDriver::MoveMouse(window, centre(third)));
    const auto image = RenderWindow(window);
    ASSERT_NE(image, nullptr);
    // Read 4 pixels from the right edge, clear of the item's text, so that the pixel shows the
    // item's background.
    EXPECT_EQ(image->Pixel(third->GetPos().right - 4, centre(third).y), 0xFFFFFF00u);
    HeadlessDriver::SaveScreenshot(window, screenshotPath("combo-open"));
    ASSERT_TRUE(HeadlessDriver::ClickAt(window, centre(third)));
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), L"Three");
    // The list is cut to the drop box height (60 of 100); the wheel brings the rest in.
    ASSERT_TRUE(HeadlessDriver::Click(window, L"combo"));
    EXPECT_EQ(combo->GetDropRect().height(), 60);
    CControlUI* last = combo->GetItemAt(4);
    // The list starts at y 48 and shows up to 108. The fifth item begins at 48 + 80 = 128, below
    // the visible part.
    EXPECT_GT(last->GetPos().top, combo->GetDropRect().bottom - 1);
    ASSERT_TRUE(HeadlessDriver::Scroll(window, centre_of(combo->GetDropRect()), -1));
    // 100 pixels of items in a box of 60 leave 40 to scroll, and one notch reaches that end. The
    // last item then ends at 148 - 40 = 108, the bottom of the list.
    EXPECT_EQ(combo->GetListScrollPos(), 40);
    EXPECT_EQ(last->GetPos().bottom, combo->GetDropRect().bottom);
    ASSERT_TRUE(HeadlessDriver::ClickAt(window, centre(last)));
    EXPECT_EQ(combo->GetText(), L"Five");
    // Items out of view are reached through the driver too.
    ASSERT_TRUE(HeadlessDriver::SelectComboItem(window, L"combo", 0));
    EXPECT_EQ(combo->GetCurSel(), 0);
}

TEST_F(ControlsTest, StateImagesFollowTheValueHoverAndEnabledState) {
    auto* bar = find<CControlUI>(L"bar");
    auto* button = find<CControlUI>(L"state_btn");
    ASSERT_TRUE(bar != nullptr && button != nullptr);
    const int barY = centre(bar).y;
    const int buttonY = centre(button).y;
    auto image = RenderWindow(window);
    ASSERT_NE(image, nullptr);
    // A value of 50 fills 150 of the 300 pixels, so 75 is inside the filled part and 225 is
    // outside it.
    EXPECT_EQ(image->Pixel(75, barY), kRed);      // the filled half
    EXPECT_EQ(image->Pixel(225, barY), kBlue);    // the rest shows the background
    EXPECT_EQ(image->Pixel(150, buttonY), kRed);  // normal
    ASSERT_TRUE(HeadlessDriver::MoveMouse(window, centre(button)));
    image = RenderWindow(window);
    EXPECT_EQ(image->Pixel(150, buttonY), kGreen);  // hot
    // The mouse is still over the button, so this also shows that the disabled image wins over the
    // hot one.
    button->SetEnabled(false);
    image = RenderWindow(window);
    EXPECT_EQ(image->Pixel(150, buttonY), kBlue);  // disabled
}

TEST_F(ControlsTest, RichTextScrollsByWheelAndThumb) {
    auto* rich = find<CRichEditUI>(L"rich");
    ASSERT_NE(rich, nullptr);
    std::wstring text;
    for (int i = 1; i <= 40; ++i) {
        text += L"Line " + std::to_wstring(i) + L" of the licence text.\n";
    }
    rich->SetText(text);
    ASSERT_GT(rich->GetScrollRange(), 200);
    EXPECT_EQ(rich->GetScrollPos(), 0);
    ASSERT_TRUE(HeadlessDriver::Scroll(window, centre(rich), -1));
    EXPECT_GT(rich->GetScrollPos(), 0);
    // Five notches up are more than the one scrolled down, so the position must stop at 0.
    ASSERT_TRUE(HeadlessDriver::Scroll(window, centre(rich), 5));
    EXPECT_EQ(rich->GetScrollPos(), 0);
    // Dragging the thumb to the bottom shows the end.
    const RECT thumb = rich->GetVScrollBar().ThumbRect();
    ASSERT_FALSE(thumb.empty());
    // The drag ends 50 pixels below the box, so the position has to stop at the end of the range.
    ASSERT_TRUE(HeadlessDriver::Drag(window, centre_of(thumb),
                                     POINT{centre_of(thumb).x, rich->GetPos().bottom + 50}));
    EXPECT_EQ(rich->GetScrollPos(), rich->GetScrollRange());
    EXPECT_TRUE(HeadlessDriver::SaveScreenshot(window, screenshotPath("richedit-scrolled")));
}

TEST_F(ControlsTest, ScrollingContainerMovesItsChildrenAndKeepsThemClickable) {
    auto* panel = find<CContainerUI>(L"panel");
    auto* button = find<CControlUI>(L"bottom_btn");
    ASSERT_TRUE(panel != nullptr && button != nullptr);
    // The children are 300 + 20 high and the panel shows 80, which leaves 240.
    EXPECT_EQ(panel->GetScrollRange(), 240);
    // Scrolled out of the panel, the button is not hit.
    HeadlessDriver::Click(window, L"bottom_btn");
    EXPECT_TRUE(window.clicks.empty());
    // The wheel over a child that cannot scroll reaches the panel.
    ASSERT_TRUE(HeadlessDriver::Scroll(window, centre(panel), -100));
    EXPECT_EQ(panel->GetScrollPos(), 240);
    EXPECT_EQ(button->GetPos().bottom, panel->GetPos().bottom);
    ASSERT_TRUE(HeadlessDriver::Click(window, L"bottom_btn"));
    EXPECT_EQ(window.clicks, (std::vector<std::wstring>{L"bottom_btn"}));
    const auto image = RenderWindow(window);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Pixel(5, panel->GetPos().bottom - 5), kRed);
    HeadlessDriver::SaveScreenshot(window, screenshotPath("panel-scrolled"));
}

}  // namespace
