// The language files and licence texts of the shipped skin, read from the archive linked into
// the program and built with the toolkit's dialog builder, as the window reads them. Every
// language must carry the English keys with the same rich-text markup and format fields, so a
// language switch never leaves a control with a stale text, a broken link or a printf field the
// program does not pass.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CDialogBuilder.h"
#include "platform/ui/CLabelUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CRichEditUI.h"
#include "platform/ui/Canvas.h"
#include "tests/support/StockControls.h"

namespace {

constexpr std::wstring_view kProductName = L"Kelvo Snapword";
// Markers standing for the free and the required space in the disk-space message.
constexpr std::wstring_view kSpacePlaceholders[] = {L"**1**", L"**2**"};

struct Language {
    const char* word;  // language_<word>.xml, the page "language_<word>"
    const wchar_t* licence;
    bool latinScript;
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.word;
}

// In the order of the language indexes.
constexpr Language kLanguages[] = {
    {"english", L"license_english", true},
    {"japanese", L"license_japanese", false},
    {"chinese", L"license_chinese", false},
    {"spanish", L"license_spanish", true},
    {"german", L"license_german", true},
    {"french", L"license_french", true},
    {"russian", L"license_russian", false},
    {"portuguese", L"license_portuguese", true},
    {"arabic", L"license_arabic", false},
    {"italiano", L"license_italiano", true},
    {"chinesetrad", L"license_chinesetrad", false},
    {"korean", L"license_korean", false},
    {"nederland", L"license_nederlands", true},
    {"indonesian", L"license_indonesian", true},
    {"turkish", L"license_turkish", true},
    {"hindi", L"license_hindi", false},
    {"thai", L"license_thai", false},
    {"malay", L"license_malay", true},
    {"swedish", L"license_swedish", true},
    {"czech", L"license_czech", true},
};

// Texts a translation may share with English: the button word "OK" is the native one in many
// languages, "No" is Spanish and Italian as well, and the unit symbols of sizes, speeds and
// times are international.
const std::set<std::wstring> kSharedWords = {
    L"OK",      L"No",      L"**1** KB",          L"**1** MB",         L"**1** GB",
    L"**1**/s", L"**1** s", L"**1** min **2** s", L"**1** h **2** min"};

// Latin letter runs a text in a non-Latin script may still hold: the product name, the name of
// the checksum and size units.
const std::set<std::wstring> kLatinTokens = {L"Kelvo", L"Snapword", L"MD", L"KB",
                                             L"MB",    L"GB",       L"M",  L"OK"};

struct Entry {
    std::wstring key;
    std::wstring text;
};

struct LanguageFile {
    bool built = false;
    std::wstring pageName;  // the name of the root's only child
    std::vector<Entry> install;
    std::vector<Entry> message;
};

ui::CContainerUI* AsContainer(ui::CControlUI* control) {
    return control == nullptr ? nullptr
                              : static_cast<ui::CContainerUI*>(control->GetInterface(L"Container"));
}

std::vector<Entry> EntriesOf(ui::CControlUI* page) {
    std::vector<Entry> entries;
    if (ui::CContainerUI* container = AsContainer(page)) {
        for (int i = 0; i < container->GetCount(); ++i) {
            ui::CControlUI* item = container->GetItemAt(i);
            entries.push_back({item->GetName(), item->GetText()});
        }
    }
    return entries;
}

LanguageFile ReadLanguageFile(const std::string& word) {
    LanguageFile file;
    ui::CPaintManagerUI manager;
    ui::CDialogBuilder builder;
    std::unique_ptr<ui::CControlUI> root(builder.Create(
        platform::Widen("language/language_" + word + ".xml"), L"", nullptr, &manager));
    ui::CContainerUI* container = AsContainer(root.get());
    if (container == nullptr || !builder.GetLastErrorText().empty()) {
        return file;
    }
    file.built = true;
    if (container->GetCount() == 1) {
        file.pageName = container->GetItemAt(0)->GetName();
    }
    file.install = EntriesOf(container->FindSubControl(L"install_page"));
    file.message = EntriesOf(container->FindSubControl(L"message_page"));
    return file;
}

// The markup tags ({f 1}, {/c}, ...) of a rich text, in order.
std::vector<std::wstring> TagsOf(const std::wstring& text) {
    std::vector<std::wstring> tags;
    for (size_t open = text.find(L'{'); open != std::wstring::npos;
         open = text.find(L'{', open + 1)) {
        const size_t close = text.find(L'}', open);
        if (close == std::wstring::npos) {
            tags.push_back(text.substr(open));
            break;
        }
        tags.push_back(text.substr(open, close - open + 1));
    }
    return tags;
}

// Whether every tag opened is closed in nesting order. A closing tag for a kind that is not open
// at all is tolerated: the English message texts carry such a "{/c}".
bool TagsBalanced(const std::wstring& text) {
    std::vector<wchar_t> open;
    for (const std::wstring& tag : TagsOf(text)) {
        if (tag.size() < 3 || tag.back() != L'}') {
            return false;
        }
        if (tag[1] == L'/') {
            const wchar_t kind = tag[2];
            if (!open.empty() && open.back() == kind) {
                open.pop_back();
            } else if (std::find(open.begin(), open.end(), kind) != open.end()) {
                return false;  // closes an outer tag before an inner one
            }
        } else if (tag[1] != L'p' && tag[1] != L'n') {  // paragraph and line break stand alone
            open.push_back(tag[1]);
        }
    }
    return open.empty();
}

int CountOf(const std::wstring& text, std::wstring_view what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The printf conversions of a text ("%.1f", "%0.f", "%%"), in order: the program formats these
// texts with its own arguments, so a translation must keep exactly the same ones.
std::vector<std::wstring> FormatFieldsOf(const std::wstring& text) {
    std::vector<std::wstring> fields;
    for (size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at)) {
        size_t end = at + 1;
        while (end < text.size() && !std::iswalpha(text[end]) && text[end] != L'%' &&
               text[end] != L' ') {
            ++end;
        }
        end = std::min(end + 1, text.size());
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

// What a reader sees of a text that has to be translated: no tags, format fields, placeholders
// or product name.
std::wstring WordsOf(std::wstring text) {
    for (const std::wstring& tag : TagsOf(text)) {
        text.replace(text.find(tag), tag.size(), L" ");
    }
    for (const std::wstring& field : FormatFieldsOf(text)) {
        text.replace(text.find(field), field.size(), L" ");
    }
    std::vector<std::wstring_view> fixedTexts(std::begin(kSpacePlaceholders),
                                              std::end(kSpacePlaceholders));
    fixedTexts.push_back(kProductName);
    for (std::wstring_view fixed : fixedTexts) {
        for (size_t at = text.find(fixed); at != std::wstring::npos; at = text.find(fixed)) {
            text.replace(at, fixed.size(), L" ");
        }
    }
    return text;
}

bool HasLetters(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return std::iswalpha(c); });
}

// Runs of ASCII letters in a text.
std::vector<std::wstring> LatinWordsOf(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::wstring current;
    for (wchar_t c : text + L" ") {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) {
            current += c;
        } else if (!current.empty()) {
            words.push_back(current);
            current.clear();
        }
    }
    return words;
}

std::vector<std::wstring> KeysOf(const std::vector<Entry>& entries) {
    std::vector<std::wstring> keys;
    for (const Entry& entry : entries) {
        keys.push_back(entry.key);
    }
    return keys;
}

std::vector<std::wstring> LinesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end = text.find(L'\n'); end != std::wstring::npos;
         start = end + 1, end = text.find(L'\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

class SkinTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto zip =
            platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
        ASSERT_TRUE(zip.has_value()) << "the skin archive is not linked in";
        ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
        ASSERT_TRUE(ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size()));
        english_ = ReadLanguageFile("english");
    }
    static void TearDownTestSuite() { ui::CPaintManagerUI::Term(); }

    static LanguageFile english_;
};

LanguageFile SkinTexts::english_;

class LanguageFileTest : public SkinTexts, public ::testing::WithParamInterface<Language> {};

TEST_P(LanguageFileTest, BuildsWithBothPagesAndTheEnglishKeys) {
    const Language& language = GetParam();
    const LanguageFile file = ReadLanguageFile(language.word);
    ASSERT_TRUE(file.built);
    EXPECT_EQ(file.pageName, platform::Widen(std::string("language_") + language.word));
    ASSERT_FALSE(english_.install.empty());
    ASSERT_FALSE(english_.message.empty());
    // Same keys in the same order, none missing, none added, none twice.
    EXPECT_EQ(KeysOf(file.install), KeysOf(english_.install));
    EXPECT_EQ(KeysOf(file.message), KeysOf(english_.message));
}

TEST_P(LanguageFileTest, KeepsTheMarkupFormatFieldsAndPlaceholdersOfEnglish) {
    const LanguageFile file = ReadLanguageFile(GetParam().word);
    for (const auto& [pageName, page, englishPage] :
         {std::tuple{"install_page", &file.install, &english_.install},
          std::tuple{"message_page", &file.message, &english_.message}}) {
        ASSERT_EQ(page->size(), englishPage->size()) << pageName;
        for (size_t i = 0; i < page->size(); ++i) {
            const std::wstring& text = (*page)[i].text;
            const std::wstring& english = (*englishPage)[i].text;
            SCOPED_TRACE(platform::Narrow((*page)[i].key));
            EXPECT_EQ(text.empty(), english.empty());
            EXPECT_EQ(TagsOf(text), TagsOf(english));
            EXPECT_TRUE(TagsBalanced(text));
            EXPECT_EQ(FormatFieldsOf(text), FormatFieldsOf(english));
            EXPECT_EQ(CountOf(text, L"{a}"), CountOf(english, L"{a}"));
            for (std::wstring_view placeholder : kSpacePlaceholders) {
                EXPECT_EQ(CountOf(text, placeholder), CountOf(english, placeholder))
                    << platform::Narrow(std::wstring(placeholder));
            }
            EXPECT_EQ(CountOf(text, kProductName), CountOf(english, kProductName));
        }
    }
}

TEST_P(LanguageFileTest, TranslatesEveryText) {
    const Language& language = GetParam();
    if (std::string_view(language.word) == "english") {
        GTEST_SKIP() << "the source language";
    }
    const LanguageFile file = ReadLanguageFile(language.word);
    for (const auto& [page, englishPage] : {std::pair{&file.install, &english_.install},
                                            std::pair{&file.message, &english_.message}}) {
        ASSERT_EQ(page->size(), englishPage->size());
        for (size_t i = 0; i < page->size(); ++i) {
            const std::wstring& text = (*page)[i].text;
            const std::wstring& english = (*englishPage)[i].text;
            SCOPED_TRACE(platform::Narrow((*page)[i].key));
            if (HasLetters(WordsOf(english)) && !kSharedWords.contains(english)) {
                EXPECT_NE(text, english) << "left in English";
            }
            if (!language.latinScript) {
                for (const std::wstring& word : LatinWordsOf(WordsOf(text))) {
                    EXPECT_TRUE(kLatinTokens.contains(word))
                        << "Latin word left: " << platform::Narrow(word);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageFileTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.word);
                         });

TEST_F(SkinTexts, LicenceFileHoldsOneTranslatedReadOnlyTextPerLanguage) {
    ui::CPaintManagerUI manager;
    ui::CDialogBuilder builder;
    std::unique_ptr<ui::CControlUI> root(builder.Create(L"License.xml", L"", nullptr, &manager));
    ui::CContainerUI* page = AsContainer(root.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(builder.GetLastErrorText(), L"");
    EXPECT_EQ(page->GetCount(), static_cast<int>(std::size(kLanguages)));

    ui::CControlUI* englishControl = page->FindSubControl(L"license_english");
    ASSERT_NE(englishControl, nullptr);
    const std::vector<std::wstring> englishLines = LinesOf(englishControl->GetText());
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.word);
        ui::CControlUI* control = page->FindSubControl(language.licence);
        ASSERT_NE(control, nullptr);
        auto* edit = static_cast<ui::CRichEditUI*>(control->GetInterface(L"RichEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->IsReadOnly());
        const std::wstring text = control->GetText();
        EXPECT_NE(text.find(kProductName), std::wstring::npos);
        // Title, blank line, introduction, blank line, the numbered sections.
        const std::vector<std::wstring> lines = LinesOf(text);
        ASSERT_EQ(lines.size(), englishLines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].empty(), englishLines[i].empty()) << "line " << i;
            if (englishLines[i].size() > 2 && englishLines[i][1] == L'.') {
                EXPECT_EQ(lines[i].substr(0, 2), englishLines[i].substr(0, 2)) << "line " << i;
            }
            if (language.licence != std::wstring_view(L"license_english") &&
                !englishLines[i].empty()) {
                EXPECT_NE(lines[i], englishLines[i]) << "line " << i << " left in English";
            }
        }
    }
}

// Builds the program's own control classes as their stock bases, which have the same geometry
// and text attributes.
class StockControls : public ui::IDialogBuilderCallback {
public:
    ui::CControlUI* CreateControl(const std::wstring& className) override {
        return bltest::CreateStockStandIn(className);
    }
};

// A skin layout with the fonts of its window, and a surface to measure texts on.
class MeasuredLayout {
public:
    explicit MeasuredLayout(const std::wstring& file)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
          context_(cairo_create(surface_)) {
        StockControls controls;
        ui::CDialogBuilder builder;
        root_.reset(builder.Create(file, L"", &controls, &manager_));
        canvas_ = std::make_unique<ui::Canvas>(context_, &manager_);
    }
    ~MeasuredLayout() {
        canvas_.reset();
        root_.reset();
        cairo_destroy(context_);
        cairo_surface_destroy(surface_);
    }
    MeasuredLayout(const MeasuredLayout&) = delete;
    MeasuredLayout& operator=(const MeasuredLayout&) = delete;

    bool built() const { return root_ != nullptr; }
    ui::CControlUI* find(const std::wstring& name) const {
        ui::CContainerUI* container = AsContainer(root_.get());
        return container == nullptr ? nullptr : container->FindSubControl(name);
    }
    ui::Canvas& canvas() { return *canvas_; }

private:
    ui::CPaintManagerUI manager_;
    cairo_surface_t* surface_;
    cairo_t* context_;
    std::unique_ptr<ui::CControlUI> root_;
    std::unique_ptr<ui::Canvas> canvas_;
};

// A one-line text on a control of fixed width (buttons, the settings toggle, the space labels)
// is cut off when it is wider than the control less its text padding.
void ExpectFits(MeasuredLayout& layout, const std::string& word, const std::wstring& controlName,
                const std::wstring& key, std::wstring text) {
    auto* label = dynamic_cast<ui::CLabelUI*>(layout.find(controlName));
    if (label == nullptr || label->IsShowHtml() || label->GetFixedWidth() <= 0 ||
        (label->GetTextStyle() & ui::DT_WORDBREAK) != 0) {
        return;
    }
    // The free space as the program shows it, four digits before the point.
    if (const size_t field = text.find(L"%.1f"); field != std::wstring::npos) {
        text.replace(field, 4, L"1234.5");
    }
    const ui::RECT& padding = label->GetTextPadding();
    const int available = label->GetFixedWidth() - padding.left - padding.right;
    const int needed = layout.canvas().MeasureText(text, label->GetFont()).cx;
    EXPECT_LE(needed, available) << word << ": " << platform::Narrow(key) << " on "
                                 << platform::Narrow(controlName) << " \"" << platform::Narrow(text)
                                 << "\"";
}

TEST_F(SkinTexts, OneLineTextsFitTheirFixedWidthControlsInEveryLanguage) {
    MeasuredLayout window(L"InstallMainWnd.xml");
    MeasuredLayout box(L"MessageBox.xml");
    ASSERT_TRUE(window.built());
    ASSERT_TRUE(box.built());
    if (window.canvas().MeasureText(L"Install", -1).cx <= 0) {
        GTEST_SKIP() << "the renderer measures no text";
    }
    // The message box puts these texts on its two buttons.
    const std::set<std::wstring> buttonKeys = {L"ContinueText", L"CancelText", L"OkButtonText",
                                               L"ConfirmText", L"NoText"};
    for (const Language& language : kLanguages) {
        const LanguageFile file = ReadLanguageFile(language.word);
        ASSERT_TRUE(file.built) << language.word;
        for (const Entry& entry : file.install) {
            ExpectFits(window, language.word, entry.key, entry.key, entry.text);
        }
        for (const Entry& entry : file.message) {
            if (buttonKeys.contains(entry.key)) {
                ExpectFits(box, language.word, L"btn_yes", entry.key, entry.text);
                ExpectFits(box, language.word, L"btn_no", entry.key, entry.text);
            }
        }
    }
}

}  // namespace
