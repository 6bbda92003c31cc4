/*
 * Checks the lookups that lead from a 16-bit language identifier, a language code or the process's
 * locale variables to a UI language, a display name and a region, and the formatting of instants
 * at UTC plus eight hours. The table tests pass literal inputs and compare results; the locale
 * test instead changes the environment of the whole process through a scope object, so nothing
 * else may read or write the environment meanwhile. The lookups signal no error: unknown input
 * yields index 0, the code "en" or the identifier spelled in hex.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "platform/Text.h"
#include "platform/UserLocale.h"
#include "src/tables/ChinaTime.h"
#include "src/tables/LanguageTables.h"
#include "src/tables/SystemRegion.h"
#include "src/tables/UiLocaleNames.h"

namespace {

// Sets the locale variables for one scope and restores them afterwards.
class LocaleEnvironment {
public:
    // A null argument means the variable is unset for the scope, while an empty string sets it to
    // empty; the locale cases depend on that difference.
    LocaleEnvironment(const char* language, const char* all, const char* messages,
                      const char* lang) {
        // The order here must match kNames, because the loop pairs value and variable by index.
        const char* values[] = {language, all, messages, lang};
        for (size_t i = 0; i < kNames.size(); ++i) {
            const char* old = std::getenv(kNames[i]);
            // The old value is copied into a string before setenv runs, since the pointer from
            // getenv may stop being valid once the variable changes. An empty optional records
            // that the variable was not set at all.
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            if (values[i]) {
                setenv(kNames[i], values[i], 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }
    // Puts back each variable, and unsets those that were absent before, so that a later case or
    // test does not see an empty value where there was none.
    ~LocaleEnvironment() {
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i]) {
                setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }

private:
    static constexpr std::array<const char*, 4> kNames = {"LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                          "LANG"};
    std::array<std::optional<std::string>, 4> saved_;
};

}  // namespace

TEST(LanguageTables, CodesAndTheirIndexGoBothWays) {
    // The position in this array is the expected index, so "zh-tw" must be entry 10 and "cz" entry
    // 19. Moving an entry changes what the index means to the other tests.
    const char* codes[] = {"en",    "ja", "zh-cn", "es", "de", "fr", "ru", "pt", "ar", "it",
                           "zh-tw", "ko", "nl",    "id", "tr", "hi", "th", "my", "se", "cz"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(languageCodeOf(i), codes[i]);
        EXPECT_EQ(languageIndexOfCode(codes[i]), i);
    }
    EXPECT_EQ(languageCodeIndexMap().size(), 20u);
    // Indices below and above the table fall back to "en" instead of reading outside it.
    for (const int outside : {-1, 20, 25}) {
        EXPECT_EQ(languageCodeOf(outside), "en");
    }
    // An unknown code gives the same 0 as "en", so a caller cannot tell the two apart from the
    // result alone.
    EXPECT_EQ(languageIndexOfCode("xx"), 0);
    EXPECT_EQ(languageIndexOfCode("ZH-TW"), 0);  // codes are exact
}

// An identifier holds the primary language in its low 10 bits and the sub-language above them, and
// the whole value decides. For example 0x0804, 0x0c04 and 0x1004 share primary language 0x04, yet
// give 2 (zh-cn), 10 (zh-tw) and 0 (en, as not listed).
TEST(LanguageTables, LangIdChoosesTheUiLanguage) {
    const struct {
        uint16_t langId;
        int index;
    } cases[] = {
        {0x0411, 1},  {0x0809, 0},  {0x0c04, 10}, {0x1004, 0},  {0x1404, 0},  {0x0804, 2},
        {0x0404, 10}, {0x0c0a, 3},  {0x500a, 3},  {0x0816, 7},  {0x0416, 7},  {0x081d, 18},
        {0x041d, 18}, {0x0810, 9},  {0x083e, 17}, {0x043e, 17}, {0x0405, 19}, {0x0439, 15},
        {0x041e, 16}, {0x041f, 14}, {0x0421, 13}, {0x0813, 12}, {0x0412, 11}, {0x0401, 8},
        {0x0419, 6},  {0x140c, 5},  {0x1407, 4},  {0x2c09, 0},  {0x0000, 0},  {0x0415, 0},
        {0x0012, 0},  // the primary language alone is a different identifier
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageIndexOfLangId(c.langId), c.index) << std::hex << c.langId;
    }
}

// An identifier without a name is written twice as four hex digits, as in "0x0417_0x0417", so the
// result is not empty for these cases. The question mark in the Norwegian name is a literal
// character of the expected text.
TEST(UiLocaleNames, ListedSpecialAndUnknownIdentifiers) {
    const struct {
        uint16_t langId;
        const char* name;
    } cases[] = {
        {0x0000, "Neutral_Neutral"},
        {0x0400, "Default_Default"},
        {0x0414, "Norwegian_Norway (Bokm?l)"},
        {0x0401, "Arabic_Saudi Arabia"},
        {0x042f, "Macedonian (FYROM)_Macedonian (FYROM)"},
        {0x0809, "English_United Kingdom"},
        {0x0c04, "Chinese_Hong Kong SAR"},
        {0x3801, "Arabic_U.A.E."},
        {0x500a, "Spanish_Puerto Rico"},
        {0x0417, "0x0417_0x0417"},
        {0xabcd, "0xabcd_0xabcd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uiLocaleNameOf(c.langId), c.name) << std::hex << c.langId;
    }
    // Every identifier with sub-language 1 of the languages listed has a name.
    for (uint16_t primary = 0x01; primary <= 0x27; ++primary) {
        if (primary == 0x17) {
            continue;  // 0x0417 is deliberately absent
        }
        // With start position 0, rfind can match only at the very beginning, so npos means that
        // the name does not start with "0x" and is not the hex fallback.
        EXPECT_EQ(uiLocaleNameOf(0x0400 | primary).rfind("0x", 0), std::string::npos)
            << std::hex << primary;
    }
}

TEST(ChinaTime, IsAlwaysUtcPlusEightHours) {
    // Builds the instant with timegm, which reads the fields as UTC whatever the time zone of the
    // machine. The fields count years from 1900 and months from 0, hence the two subtractions.
    const auto utc = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm parts{};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        return timegm(&parts);
    };
    // The cases sit where adding eight hours crosses a border: 15:59:59 on 31 December is still
    // 23:59:59 that day, and one second later the text is already in 2027.
    const struct {
        std::time_t instant;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 08:00:00"},
        {utc(2026, 6, 15, 16, 30, 0), "2026-06-16 00:30:00"},  // next day, no summer shift
        {utc(2026, 1, 15, 16, 30, 0), "2026-01-16 00:30:00"},  // same rule in winter
        {utc(2026, 12, 31, 15, 59, 59), "2026-12-31 23:59:59"},
        {utc(2026, 12, 31, 16, 0, 0), "2027-01-01 00:00:00"},
        {utc(2024, 2, 28, 20, 0, 0), "2024-02-29 04:00:00"},  // leap day
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chinaTimeTextAt(c.instant), c.text) << c.instant;
    }
    // The current time cannot be predicted, so only the length is checked: "YYYY-MM-DD HH:MM:SS"
    // has 19 characters.
    EXPECT_EQ(getChinaTimeText().size(), 19u);
}

// The language comes from LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG, passing over empty
// entries and, in LC_ALL, "POSIX". The region leaves LANGUAGE out: with "fr_CA:en" and LANG
// "en_US.UTF-8" the language is 0x0c0c but the region is "US". When nothing usable is left, the
// result is 0x0409 and an empty region.
TEST(UserLocale, EnvironmentGivesLanguageAndRegion) {
    const struct {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        uint16_t langId;
        const char* region;
    } cases[] = {
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", 0x0411, "JP"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", 0x0809, "GB"},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", 0x0804, "CN"},
        {nullptr, nullptr, nullptr, "zh_TW.UTF-8", 0x0404, "TW"},
        {nullptr, nullptr, nullptr, "zh_HK.UTF-8", 0x0c04, "HK"},
        {nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin", 0x081a, "RS"},
        {nullptr, nullptr, nullptr, "pt_AO.UTF-8", 0x0416, "AO"},  // unlisted country: main form
        {nullptr, nullptr, nullptr, "de", 0x0407, ""},
        {nullptr, nullptr, nullptr, "cy_GB.UTF-8", 0x0400, "GB"},  // language outside the table
        {nullptr, nullptr, nullptr, "C.UTF-8", 0x0409, ""},
        {nullptr, nullptr, nullptr, nullptr, 0x0409, ""},
        {"fr_CA:en", nullptr, nullptr, "en_US.UTF-8", 0x0c0c, "US"},
        {nullptr, "ru_RU.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8", 0x0419, "RU"},
        {nullptr, "", "ko_KR.UTF-8", "en_US.UTF-8", 0x0412, "KR"},
        {nullptr, "POSIX", nullptr, "es_MX", 0x080a, "MX"},
        {"", nullptr, nullptr, "garbage!", 0x0409, ""},
    };
    for (const auto& c : cases) {
        // Lives until the end of this iteration, so the queries below see this case's variables
        // and the next case starts from the restored ones. The queries must read the environment
        // on each call; a result cached from the first case would fail the second.
        const LocaleEnvironment environment(c.language, c.all, c.messages, c.lang);
        SCOPED_TRACE(c.lang ? c.lang : "(no LANG)");
        EXPECT_EQ(platform::UserDefaultUiLanguage(), c.langId);
        EXPECT_EQ(platform::UserRegionCode(), c.region);
        EXPECT_EQ(GetSystemRegion(), platform::Widen(c.region));
    }
    const LocaleEnvironment norwegian(nullptr, nullptr, nullptr, "nb_NO.UTF-8");
    EXPECT_EQ(getUiLocaleName(), "Norwegian_Norway (Bokm?l)");
}
