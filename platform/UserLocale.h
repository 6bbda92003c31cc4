// The user's language and region, read from the locale environment the way programs on this
// system choose their messages: LANGUAGE (its first entry), then LC_ALL, LC_MESSAGES and LANG.
// The language is answered as a Windows language identifier (LANGID), so tables keyed by those
// work unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A locale name "ll[_CC][.codeset][@modifier]", split and normalised: language in lower case,
// country in upper case.
struct LocaleName {
    std::string language;
    std::string country;
    std::string modifier;
};

// nullopt for "C", "POSIX", an empty text and anything that does not start with a language.
std::optional<LocaleName> ParseLocaleName(std::string_view text);

// The LANGID of a locale: the exact language and country when known, else the language's main
// form; 0x0400 (the neutral default) for a language the table does not know.
uint16_t LangIdOfLocale(const LocaleName& locale);

// The locale that decides the UI language: the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that
// names one; nullopt when none does.
std::optional<LocaleName> UserUiLocale();

// GetUserDefaultUILanguage: the LANGID of UserUiLocale(); 0x0409 (English, United States) when no
// language is set, as with the "C" locale whose messages are English.
uint16_t UserDefaultUiLanguage();

// The user's two-letter region code (ISO 3166-1) from the first of LC_ALL, LC_MESSAGES, LANG,
// LANGUAGE that names a country; empty when none does.
std::string UserRegionCode();

}  // namespace platform
