// What each of the twenty UI languages brings to the window: the name the language box shows,
// the English name that usage reports carry, the language file of the skin with the window and
// message-box texts, the licence control of License.xml and the height its text needs.
#pragma once

#include <string>

struct UiLanguage {
    const wchar_t* nativeName;      // shown in the language box after a blank
    const char* englishName;        // "English", "Japanese", ...
    const wchar_t* languageFile;    // "language_english.xml", in the skin's language folder
    const wchar_t* licenseControl;  // "license_english"
    int licenseHeight;              // height of the licence text, before the panel's margin
};

// The language of a UI language index; nullptr outside 0..19.
const UiLanguage* uiLanguageAt(int index);

// "language/" + the language file of the index; empty outside 0..19.
std::wstring languageFilePath(int index);

// The fixed height of the licence text layout: the language's licence height plus 170 (1765 + 170
// outside 0..19). Simplified Chinese needs 1900 on the sites whose licence text is longer.
int licenseLayoutHeight(int index, bool specialSite);

// Whether the language reads right to left (Arabic): its windows are laid out mirrored.
bool isRightToLeft(int index);
