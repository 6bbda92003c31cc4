/*
 * Names a Windows language identifier as a language and a region joined by an underscore, such as
 * "Japanese_Japan" for 0x0411. The lookup first settles two special identifiers, then scans the
 * table, and finally builds a name from the number itself, so each identifier gets a text that is
 * not empty. getUiLocaleName applies this to the user's default UI language. The names are
 * independent of the installer's own twenty languages: 0x1404 has a name here, while
 * languageIndexOfLangId maps it to 0.
 */
#include "src/tables/UiLocaleNames.h"

#include <cstdio>
#include <utility>

#include "platform/UserLocale.h"

namespace {

// Texts are kept character for character, the '?' of the Norwegian name included.
constexpr std::pair<uint16_t, const char*> kNames[] = {
    {0x0401, "Arabic_Saudi Arabia"},
    {0x0402, "Bulgarian_Bulgaria"},
    {0x0403, "Catalan_Spain"},
    {0x0404, "Chinese_Taiwan"},
    {0x0405, "Czech_Czech Republic"},
    {0x0406, "Danish_Denmark"},
    {0x0407, "German_Germany"},
    {0x0408, "Greek_Greece"},
    {0x0409, "English_United States"},
    {0x040a, "Spanish_Spain (Traditional sort)"},
    {0x040b, "Finnish_Finland"},
    {0x040c, "French_France"},
    {0x040d, "Hebrew_Israel"},
    {0x040e, "Hungarian_Hungary"},
    {0x040f, "Icelandic_Iceland"},
    {0x0410, "Italian_Italy"},
    {0x0411, "Japanese_Japan"},
    {0x0412, "Korean_Korea"},
    {0x0413, "Dutch_Netherlands"},
    {0x0414, "Norwegian_Norway (Bokm?l)"},
    {0x0415, "Polish_Poland"},
    {0x0416, "Portuguese_Brazil"},
    {0x0418, "Romanian_Romania"},
    {0x0419, "Russian_Russia"},
    {0x041a, "Croatian_Croatia"},
    {0x041b, "Slovak_Slovakia"},
    {0x041c, "Albanian_Albania"},
    {0x041d, "Swedish_Sweden"},
    {0x041e, "Thai_Thailand"},
    {0x041f, "Turkish_Turkey"},
    {0x0420, "Urdu_Pakistan"},
    {0x0421, "Indonesian_Indonesia (Bahasa)"},
    {0x0422, "Ukrainian_Ukraine"},
    {0x0423, "Belarusian_Belarus"},
    {0x0424, "Slovenian_Slovenia"},
    {0x0425, "Estonian_Estonia"},
    {0x0426, "Latvian_Latvia"},
    {0x0427, "Lithuanian_Lithuania"},
    {0x0429, "Farsi_Iran"},
    {0x042a, "Vietnamese_Viet Nam"},
    {0x042b, "Armenian_Armenia"},
    {0x042c, "Azeri_Azerbaijan (Latin)"},
    {0x042d, "Basque_Spain"},
    {0x042f, "Macedonian (FYROM)_Macedonian (FYROM)"},
    {0x0436, "Afrikaans_South Africa"},
    {0x0437, "Georgian_Georgia"},
    {0x0438, "Faeroese_Faeroe Islands"},
    {0x0439, "Hindi_India"},
    {0x043e, "Malay_Malaysia"},
    {0x043f, "Kazakh_Kazakstan"},
    {0x0440, "Kyrgyz_Kyrgyzstan"},
    {0x0441, "Swahili_Kenya"},
    {0x0443, "Uzbek_Uzbekistan (Latin)"},
    {0x0444, "Tatar_Tatarstan"},
    {0x0445, "Bengali_India"},
    {0x0446, "Punjabi_India (Gurmukhi script)"},
    {0x0447, "Gujarati_India"},
    {0x0448, "Oriya_India"},
    {0x0449, "Tamil_India"},
    {0x044a, "Telugu_India (Telugu script)"},
    {0x044b, "Kannada_India (Kannada script)"},
    {0x044c, "Malayalam_India"},
    {0x044d, "Assamese_India"},
    {0x044e, "Marathi_India"},
    {0x044f, "Sanskrit_India"},
    {0x0450, "Mongolian (Cyrillic)_Mongolia"},
    {0x0456, "Galician_Spain"},
    {0x0457, "Konkani_India"},
    {0x045a, "Syriac_Syria"},
    {0x0465, "Divehi_Maldives"},
    {0x0801, "Arabic_Iraq"},
    {0x0804, "Chinese_PRC"},
    {0x0807, "German_Switzerland"},
    {0x0809, "English_United Kingdom"},
    {0x080a, "Spanish_Mexico"},
    {0x080c, "French_Belgium"},
    {0x0810, "Italian_Switzerland"},
    {0x0813, "Dutch_Belgium"},
    {0x0814, "Norwegian_Norway (Nynorsk)"},
    {0x0816, "Portuguese_Portugal"},
    {0x081a, "Serbian_Serbia (Latin)"},
    {0x081d, "Swedish_Finland"},
    {0x0820, "Urdu_India"},
    {0x0827, "Classic Lithuanian_Lithuania"},
    {0x082c, "Azeri_Azerbaijan (Cyrillic)"},
    {0x083e, "Malay_Brunei Darussalam"},
    {0x0843, "Uzbek_Uzbekistan (Cyrillic)"},
    {0x0c01, "Arabic_Egypt"},
    {0x0c04, "Chinese_Hong Kong SAR"},
    {0x0c07, "German_Austria"},
    {0x0c09, "English_Australia"},
    {0x0c0a, "Spanish_Spain (International sort)"},
    {0x0c0c, "French_Canada"},
    {0x0c1a, "Serbian_Serbia (Cyrillic)"},
    {0x1001, "Arabic_Libya"},
    {0x1004, "Chinese_Singapore"},
    {0x1007, "German_Luxembourg"},
    {0x1009, "English_Canada"},
    {0x100a, "Spanish_Guatemala"},
    {0x100c, "French_Switzerland"},
    {0x1401, "Arabic_Algeria"},
    {0x1404, "Chinese_Macao SAR"},
    {0x1407, "German_Liechtenstein"},
    {0x1409, "English_New Zealand"},
    {0x140a, "Spanish_Costa Rica"},
    {0x140c, "French_Luxembourg"},
    {0x1801, "Arabic_Morocco"},
    {0x1809, "English_Ireland"},
    {0x180a, "Spanish_Panama"},
    {0x180c, "French_Monaco"},
    {0x1c01, "Arabic_Tunisia"},
    {0x1c09, "English_South Africa"},
    {0x1c0a, "Spanish_Dominican Republic"},
    {0x2001, "Arabic_Oman"},
    {0x2009, "English_Jamaica"},
    {0x200a, "Spanish_Venezuela"},
    {0x2401, "Arabic_Yemen"},
    {0x2409, "English_Caribbean"},
    {0x240a, "Spanish_Colombia"},
    {0x2801, "Arabic_Syria"},
    {0x2809, "English_Belize"},
    {0x280a, "Spanish_Peru"},
    {0x2c01, "Arabic_Jordan"},
    {0x2c09, "English_Trinidad"},
    {0x2c0a, "Spanish_Argentina"},
    {0x3001, "Arabic_Lebanon"},
    {0x3009, "English_Zimbabwe"},
    {0x300a, "Spanish_Ecuador"},
    {0x3401, "Arabic_Kuwait"},
    {0x3409, "English_Philippines"},
    {0x340a, "Spanish_Chile"},
    {0x3801, "Arabic_U.A.E."},
    {0x380a, "Spanish_Uruguay"},
    {0x3c01, "Arabic_Bahrain"},
    {0x3c0a, "Spanish_Paraguay"},
    {0x4001, "Arabic_Qatar"},
    {0x400a, "Spanish_Bolivia"},
    {0x440a, "Spanish_El Salvador"},
    {0x480a, "Spanish_Honduras"},
    {0x4c0a, "Spanish_Nicaragua"},
    {0x500a, "Spanish_Puerto Rico"},
};

}  // namespace

// The table returns its texts unchanged, so spaces, brackets and dots can appear in a result, as
// in "Arabic_U.A.E." for 0x3801. Code that splits the result should do so at the underscore, not
// at a blank.
std::string uiLocaleNameOf(uint16_t langId) {
    // This identifier and 0x0400 have no row in kNames. Without the two checks they would reach
    // the numeric form below and come out as "0x0000_0x0000" and "0x0400_0x0400".
    if (langId == 0) {
        return "Neutral_Neutral";
    }
    if (langId == 0x0400) {
        return "Default_Default";
    }
    // The whole identifier must match; there is no second try with the language part alone. So
    // 0x540a does not borrow the name of another Spanish row but falls through to the numeric
    // form. The scan runs from the top, so the rows need no particular order, and if an identifier
    // were listed twice the first row would win.
    for (const auto& [id, name] : kNames) {
        if (id == langId) {
            return name;
        }
    }
    // The longest text is "0x" with four digits and the closing zero, seven characters in all,
    // because the identifier has 16 bits.
    char text[16];
    // The precision pads with zeros to four digits and the letters are lower case: 0x0417, which
    // has no row, becomes "0x0417", and 0xABCD becomes "0xabcd".
    std::snprintf(text, sizeof text, "0x%.4x", langId);
    // The number stands in for both the language and the region, which keeps the shape of the
    // table's names: 0x0417 gives "0x0417_0x0417". The first part is made a std::string because
    // two character pointers cannot be joined with +.
    return std::string(text) + "_" + text;
}

std::string getUiLocaleName() {
    return uiLocaleNameOf(platform::UserDefaultUiLanguage());
}
