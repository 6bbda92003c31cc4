// The window's UI languages: the start language, the language box, and applying a language's
// texts, licence text and language-dependent layout values.
#include <algorithm>

#include "platform/Text.h"
#include "platform/UserLocale.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/Canvas.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/LanguageFormat.h"
#include "src/messagebox/LanguageFile.h"
#include "src/tables/LanguageTables.h"
#include "src/tables/UiLanguages.h"

namespace {

// Languages whose texts need more room around the bottom row of the settings panel.
bool hasTallBottomRow(int index) {
    constexpr int kTall[] = {0, 1, 2, 8, 10, 11, 18};
    return std::find(std::begin(kTall), std::end(kTall), index) != std::end(kTall);
}

int languageIndexOfItem(const ui::CControlUI* item) {
    return item == nullptr ? 0 : languageIndexOfCode(platform::Narrow(item->GetUserData()));
}

}  // namespace

void InstallUIMainWnd::chooseInitialLanguage() {
    BindNotify(ui::DUI_MSGTYPE_ITEMSELECT, [this](ui::TNotifyUI& msg) { onLanguageSelected(msg); });
    int index = languageIndexOfLangId(platform::UserDefaultUiLanguage());
    selectLanguageItem(index);
    applyLanguage(index);
    resizeWindowHeight(true, true);
}

void InstallUIMainWnd::selectLanguageItem(int& index) {
    auto* box = dynamic_cast<ui::CComboUI*>(paintManager_.FindControl(L"language_combox"));
    if (box == nullptr || box->GetCount() == 0) {
        return;
    }
    // The product's languages only: when the wanted one is not among them, the first item wins.
    for (int i = box->GetCount() - 1; i >= 0; --i) {
        if (languageIndexOfItem(box->GetItemAt(i)) == index) {
            box->SelectItem(i, false, false);
            return;
        }
    }
    index = languageIndexOfItem(box->GetItemAt(0));
    box->SelectItem(0, false, false);
}

void InstallUIMainWnd::onLanguageSelected(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr || msg.pSender->GetName() != L"language_combox") {
        return;
    }
    auto* box = dynamic_cast<ui::CComboUI*>(msg.pSender);
    if (box == nullptr || box->GetCurSel() < 0) {
        return;
    }
    applyLanguage(languageIndexOfItem(box->GetItemAt(box->GetCurSel())));
}

void InstallUIMainWnd::applyLanguage(int index) {
    languageIndex = index;
    // Han characters take the glyph forms of the chosen language.
    ui::Canvas::SetTextLanguage(languageCodeOf(index));
    // Arabic mirrors the whole window; the skin's layouts stay the same.
    paintManager_.SetLayoutRTL(isRightToLeft(index));

    if (ui::CControlUI* layout = paintManager_.FindControl(L"license_text_layout")) {
        layout->SetFixedHeight(
            licenseLayoutHeight(index, config != nullptr && config->inSpecialSiteList()));
    }
    if (const UiLanguage* language = uiLanguageAt(index)) {
        ui::CControlUI* source = paintManager_.FindControl(language->licenseControl);
        ui::CControlUI* target = paintManager_.FindControl(L"license_text");
        if (source != nullptr && target != nullptr) {
            target->SetText(source->GetText());
        }
    }

    const LanguageFile file(index);
    if (const auto page = file.Page(L"install_page")) {
        const bool showExtraText = config != nullptr && config->inExtraTextDownloaderList();
        // Texts of the previous language never mix into this one's progress line.
        progressTexts = {};
        for (auto entry = page->rbegin(); entry != page->rend(); ++entry) {
            const auto& [key, text] = *entry;
            progressTexts.take(key, text);
            if (key == L"install_label") {
                progressFormat = text;
            } else if (key == L"space_need") {
                spaceNeedFormat = text;
            } else if (key == L"space_free") {
                spaceFreeFormat = text;
            } else if (key == L"browse_title") {
                folderDialogTitle = text;
            }
            ui::CControlUI* control = key.empty() ? nullptr : paintManager_.FindControl(key);
            if (control == nullptr || (key == L"extra_text" && !showExtraText)) {
                continue;
            }
            control->SetText(text);
        }
        if (ui::CControlUI* spaceFree = paintManager_.FindControl(L"space_free")) {
            spaceFree->SetText(LanguageFormat::WithNumber(spaceFreeFormat, freeSpaceGb));
        }
    }
    if (const auto page = file.Page(L"message_page")) {
        errorDetailsFormat = LanguageFile::TextOf(*page, L"ErrorDetailsText");
    }

    if (auto* bottom =
            dynamic_cast<ui::CContainerUI*>(paintManager_.FindControl(L"layout_bottom_set"))) {
        const int vertical = hasTallBottomRow(index) ? 16 : 8;
        bottom->SetInset(ui::RECT{0, vertical, 0, vertical});
    }
}

std::wstring InstallUIMainWnd::fontFaceFor(int languageIndex) {
    // The banner captions read like the rest of the window, in its sans-serif face: the
    // Japanese and Korean UI faces where the glyphs ask for them, else the skin's own face. (A
    // serif face here made the captions of the later pages change face from the first one,
    // which is the skin's label.)
    switch (languageIndex) {
        case 1:
            return L"Meiryo UI";
        case 11:
            return L"Malgun Gothic";
        default:
            return L"Microsoft YaHei";
    }
}
