/*
 * Turns the locale environment into a Windows language identifier or a region code. languageList
 * and env supply candidate names, ParseLocaleName splits and normalises them, and the first usable
 * one decides. LangIdOfLocale then looks the locale up in exactTable and falls back to mainFormOf.
 * The UI language tries LANGUAGE first, while the region tries it last. Candidates are views into
 * the process environment, so the environment must not be changed while these functions run.
 */
#include "platform/UserLocale.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace platform {
namespace {

// Locales with their own identifier: "ll_CC" or "ll_CC@modifier".
const std::map<std::string_view, uint16_t>& exactTable() {
    // Built once, on first use; the keys are views of string literals, which outlive it. An
    // identifier holds the language in its low ten bits and the sub-language above them: de_AT is
    // 0x0c07, sub-language 3 of language 0x07.
    static const std::map<std::string_view, uint16_t> table = {
        {"af_ZA", 0x0436}, {"ar_AE", 0x3801},       {"ar_BH", 0x3c01},  {"ar_DZ", 0x1401},
        {"ar_EG", 0x0c01}, {"ar_IQ", 0x0801},       {"ar_JO", 0x2c01},  {"ar_KW", 0x3401},
        {"ar_LB", 0x3001}, {"ar_LY", 0x1001},       {"ar_MA", 0x1801},  {"ar_OM", 0x2001},
        {"ar_QA", 0x4001}, {"ar_SA", 0x0401},       {"ar_SY", 0x2801},  {"ar_TN", 0x1c01},
        {"ar_YE", 0x2401}, {"as_IN", 0x044d},       {"az_AZ", 0x042c},  {"az_AZ@cyrillic", 0x082c},
        {"be_BY", 0x0423}, {"bg_BG", 0x0402},       {"bn_IN", 0x0445},  {"ca_ES", 0x0403},
        {"cs_CZ", 0x0405}, {"da_DK", 0x0406},       {"de_AT", 0x0c07},  {"de_CH", 0x0807},
        {"de_DE", 0x0407}, {"de_LI", 0x1407},       {"de_LU", 0x1007},  {"dv_MV", 0x0465},
        {"el_GR", 0x0408}, {"en_AU", 0x0c09},       {"en_BZ", 0x2809},  {"en_CA", 0x1009},
        {"en_GB", 0x0809}, {"en_IE", 0x1809},       {"en_IN", 0x4009},  {"en_JM", 0x2009},
        {"en_NZ", 0x1409}, {"en_PH", 0x3409},       {"en_SG", 0x4809},  {"en_TT", 0x2c09},
        {"en_US", 0x0409}, {"en_ZA", 0x1c09},       {"en_ZW", 0x3009},  {"es_AR", 0x2c0a},
        {"es_BO", 0x400a}, {"es_CL", 0x340a},       {"es_CO", 0x240a},  {"es_CR", 0x140a},
        {"es_DO", 0x1c0a}, {"es_EC", 0x300a},       {"es_ES", 0x0c0a},  {"es_GT", 0x100a},
        {"es_HN", 0x480a}, {"es_MX", 0x080a},       {"es_NI", 0x4c0a},  {"es_PA", 0x180a},
        {"es_PE", 0x280a}, {"es_PR", 0x500a},       {"es_PY", 0x3c0a},  {"es_SV", 0x440a},
        {"es_US", 0x540a}, {"es_UY", 0x380a},       {"es_VE", 0x200a},  {"et_EE", 0x0425},
        {"eu_ES", 0x042d}, {"fa_IR", 0x0429},       {"fi_FI", 0x040b},  {"fo_FO", 0x0438},
        {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c},       {"fr_CH", 0x100c},  {"fr_FR", 0x040c},
        {"fr_LU", 0x140c}, {"fr_MC", 0x180c},       {"gl_ES", 0x0456},  {"gu_IN", 0x0447},
        {"he_IL", 0x040d}, {"hi_IN", 0x0439},       {"hr_HR", 0x041a},  {"hu_HU", 0x040e},
        {"hy_AM", 0x042b}, {"id_ID", 0x0421},       {"is_IS", 0x040f},  {"it_CH", 0x0810},
        {"it_IT", 0x0410}, {"ja_JP", 0x0411},       {"ka_GE", 0x0437},  {"kk_KZ", 0x043f},
        {"kn_IN", 0x044b}, {"ko_KR", 0x0412},       {"kok_IN", 0x0457}, {"ky_KG", 0x0440},
        {"lt_LT", 0x0427}, {"lv_LV", 0x0426},       {"mk_MK", 0x042f},  {"ml_IN", 0x044c},
        {"mn_MN", 0x0450}, {"mr_IN", 0x044e},       {"ms_BN", 0x083e},  {"ms_MY", 0x043e},
        {"nb_NO", 0x0414}, {"nl_BE", 0x0813},       {"nl_NL", 0x0413},  {"nn_NO", 0x0814},
        {"no_NO", 0x0414}, {"or_IN", 0x0448},       {"pa_IN", 0x0446},  {"pl_PL", 0x0415},
        {"pt_BR", 0x0416}, {"pt_PT", 0x0816},       {"ro_RO", 0x0418},  {"ru_RU", 0x0419},
        {"sa_IN", 0x044f}, {"sk_SK", 0x041b},       {"sl_SI", 0x0424},  {"sq_AL", 0x041c},
        {"sr_RS", 0x0c1a}, {"sr_RS@latin", 0x081a}, {"sv_FI", 0x081d},  {"sv_SE", 0x041d},
        {"sw_KE", 0x0441}, {"syr_SY", 0x045a},      {"ta_IN", 0x0449},  {"te_IN", 0x044a},
        {"th_TH", 0x041e}, {"tr_TR", 0x041f},       {"tt_RU", 0x0444},  {"uk_UA", 0x0422},
        {"ur_IN", 0x0820}, {"ur_PK", 0x0420},       {"uz_UZ", 0x0443},  {"uz_UZ@cyrillic", 0x0843},
        {"vi_VN", 0x042a}, {"zh_CN", 0x0804},       {"zh_HK", 0x0c04},  {"zh_MO", 0x1404},
        {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
    };
    return table;
}

// The main form of a language, for a locale without a country or with a country not above.
uint16_t mainFormOf(std::string_view language) {
    // These three cannot be left to the loop below. For "zh" it would find zh_TW (0x0404), and
    // "es" and "sr" have no entry with sub-language 1, so they would end at 0x0400.
    if (language == "zh") {
        return 0x0804;
    }
    if (language == "es") {
        return 0x0c0a;
    }
    if (language == "sr") {
        return 0x0c1a;
    }
    // Otherwise the form with sub-language 1, whose identifier is 0x04xx.
    for (const auto& [name, id] : exactTable()) {
        // Comparing the whole part before '_' keeps "ko" from matching kok_IN. For "de", de_AT
        // (0x0c07 >> 10 = 3) is passed over and de_DE (0x0407 >> 10 = 1) is taken.
        if ((id >> 10) == 1 && name.substr(0, name.find('_')) == language) {
            return id;
        }
    }
    return 0x0400;
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads like an empty one; ParseLocaleName rejects both, so the search moves
    // on. A string_view must not be built from a null pointer.
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// The entries of LANGUAGE, a colon-separated list of preferences.
std::vector<std::string_view> languageList() {
    std::vector<std::string_view> entries;
    std::string_view list = env("LANGUAGE");
    while (!list.empty()) {
        const size_t colon = list.find(':');
        entries.push_back(list.substr(0, colon));
        // Without a colon the entry was the whole rest, and the list ends. An empty entry, as in
        // "de::en", is kept here and rejected later by ParseLocaleName.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return entries;
}

}  // namespace

std::optional<LocaleName> ParseLocaleName(std::string_view text) {
    LocaleName locale;
    // The modifier is cut off first, then the codeset: "sr_RS.UTF-8@latin" gives the modifier
    // "latin" and "sr_RS.UTF-8", which then shrinks to "sr_RS".
    const size_t at = text.find('@');
    if (at != std::string_view::npos) {
        locale.modifier = ToLowerAscii(text.substr(at + 1));
        text = text.substr(0, at);
    }
    text = text.substr(0, text.find('.'));
    const size_t underscore = text.find('_');
    const std::string_view language = text.substr(0, underscore);
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), isAlpha)) {
        return std::nullopt;  // also "C" and "POSIX"
    }
    locale.language = ToLowerAscii(language);
    if (underscore != std::string_view::npos) {
        const std::string_view country = text.substr(underscore + 1);
        // A country that is not two letters is dropped without rejecting the name: "es_419"
        // becomes "es" with no country, which LangIdOfLocale maps to 0x0c0a.
        if (country.size() == 2 && isAlpha(country[0]) && isAlpha(country[1])) {
            // Clearing bit 0x20 makes an ASCII letter upper case ('a' 0x61 becomes 'A' 0x41). This
            // works only for letters, which the test above ensures.
            locale.country = {static_cast<char>(country[0] & ~0x20),
                              static_cast<char>(country[1] & ~0x20)};
        }
    }
    return locale;
}

uint16_t LangIdOfLocale(const LocaleName& locale) {
    if (!locale.country.empty()) {
        const std::string name = locale.language + "_" + locale.country;
        const auto& table = exactTable();
        // The name with its modifier is tried first, since the plain name would match as well:
        // sr_RS@latin is 0x081a, sr_RS is 0x0c1a. An unlisted modifier is ignored, so de_DE@euro
        // gives 0x0407.
        if (!locale.modifier.empty()) {
            if (const auto it = table.find(name + "@" + locale.modifier); it != table.end()) {
                return it->second;
            }
        }
        if (const auto it = table.find(name); it != table.end()) {
            return it->second;
        }
    }
    return mainFormOf(locale.language);
}

std::optional<LocaleName> UserUiLocale() {
    std::vector<std::string_view> candidates = languageList();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        candidates.push_back(env(name));
    }
    // "C" and "POSIX" do not end the search: with only LC_ALL=C and LANG=de_DE set, the result is
    // de_DE.
    for (const auto candidate : candidates) {
        if (auto locale = ParseLocaleName(candidate)) {
            return locale;
        }
    }
    return std::nullopt;
}

uint16_t UserDefaultUiLanguage() {
    const auto locale = UserUiLocale();
    // 0x0409 is for no locale at all; a locale whose language gets no main form yields 0x0400
    // instead.
    return locale ? LangIdOfLocale(*locale) : 0x0409;
}

std::string UserRegionCode() {
    std::vector<std::string_view> candidates;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        candidates.push_back(env(name));
    }
    for (const auto entry : languageList()) {
        candidates.push_back(entry);
    }
    for (const auto candidate : candidates) {
        // A locale without a country is passed over: with only LC_ALL=de and LANG=de_CH.UTF-8 set,
        // the result is "CH".
        if (const auto locale = ParseLocaleName(candidate); locale && !locale->country.empty()) {
            return locale->country;
        }
    }
    return {};
}

}  // namespace platform
