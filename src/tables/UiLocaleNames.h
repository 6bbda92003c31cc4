// Readable names of Windows language identifiers ("English_United Kingdom"), as usage reports
// carry the user's UI language.
#pragma once

#include <cstdint>
#include <string>

// The name of a LANGID: "Neutral_Neutral" for 0, "Default_Default" for 0x0400, the table's
// text for a listed identifier, and otherwise the value as "0x%.4x" twice, joined by "_".
std::string uiLocaleNameOf(uint16_t langId);

// The name of the user's UI language (platform::UserDefaultUiLanguage).
std::string getUiLocaleName();
