/*
 * Holds one row of window data for each UI language and answers questions about a language by its
 * index. The file path and the licence height both go through uiLanguageAt, so one range check
 * covers them, and each has its own substitute for an index outside the table.
 */
#include "src/tables/UiLanguages.h"

#include <array>

namespace {

// In UI language index order (see languageCodeOf).
constexpr std::array<UiLanguage, 20> kLanguages = {{
    {L"English", "English", L"language_english.xml", L"license_english", 1370},
    {L"日本語", "Japanese", L"language_japanese.xml", L"license_japanese", 1320},
    {L"简体中文", "Chinese", L"language_chinese.xml", L"license_chinese", 1095},
    {L"Español", "Spanish", L"language_spanish.xml", L"license_spanish", 1440},
    {L"Deutsch", "German", L"language_german.xml", L"license_german", 1485},
    {L"Français", "French", L"language_french.xml", L"license_french", 1410},
    {L"Русский", "Russian", L"language_russian.xml", L"license_russian", 1445},
    {L"Português", "Portuguese", L"language_portuguese.xml", L"license_portuguese", 1295},
    {L"العربية", "Arabic", L"language_arabic.xml", L"license_arabic", 1195},
    {L"Italiano", "Italiano", L"language_italiano.xml", L"license_italiano", 1345},
    {L"繁體中文", "ChineseTrad", L"language_chinesetrad.xml", L"license_chinesetrad", 1095},
    {L"한국어", "Korean", L"language_korean.xml", L"license_korean", 1175},
    {L"Nederlands", "Nederlands", L"language_nederland.xml", L"license_nederlands", 1485},
    {L"Bahasa Indonesia", "Indonesian", L"language_indonesian.xml", L"license_indonesian", 1370},
    {L"Türkçe", "Turkish", L"language_turkish.xml", L"license_turkish", 1370},
    {L"हिंदी", "Hindi", L"language_hindi.xml", L"license_hindi", 1370},
    {L"ภาษาไทย", "Thai", L"language_thai.xml", L"license_thai", 1175},
    {L"Bahasa Melayu", "Malay", L"language_malay.xml", L"license_malay", 1410},
    {L"Svenska", "Swedish", L"language_swedish.xml", L"license_swedish", 1410},
    {L"Čeština", "Czech", L"language_czech.xml", L"license_czech", 1410},
}};

// These two indexes name rows of kLanguages by position; moving a row means changing them too.
constexpr int kChineseIndex = 2;
constexpr int kArabicIndex = 8;
constexpr int kSpecialSiteChineseHeight = 1900;
constexpr int kUnknownLanguageHeight = 1765;
constexpr int kLicensePanelMargin = 170;

}  // namespace

const UiLanguage* uiLanguageAt(int index) {
    if (index < 0 || index >= static_cast<int>(kLanguages.size())) {
        return nullptr;
    }
    // The pointer refers to the static table, so it stays valid for the whole process and the
    // caller must not free it.
    return &kLanguages[static_cast<size_t>(index)];
}

// The empty text lets a caller detect a bad index; for index 1 the result is
// "language/language_japanese.xml".
std::wstring languageFilePath(int index) {
    const UiLanguage* language = uiLanguageAt(index);
    return language == nullptr ? std::wstring()
                               : L"language/" + std::wstring(language->languageFile);
}

int licenseLayoutHeight(int index, bool specialSite) {
    const UiLanguage* language = uiLanguageAt(index);
    int height = language == nullptr ? kUnknownLanguageHeight : language->licenseHeight;
    // The flag matters for index 2 alone: 1900 + 170 = 2070 with it, 1095 + 170 = 1265 without.
    // Index 10 also has 1095 in its row but gives 1265 either way.
    if (index == kChineseIndex && specialSite) {
        height = kSpecialSiteChineseHeight;
    }
    return height + kLicensePanelMargin;
}

// No range check is needed here: an index outside the table simply compares unequal and reads left
// to right.
bool isRightToLeft(int index) {
    return index == kArabicIndex;
}
