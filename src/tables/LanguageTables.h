// The installer's twenty UI languages: their codes and the Windows language identifiers
// (LANGID) that choose them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The code of a UI language index ("en", "ja", "zh-cn", ...); "en" outside 0..19.
std::string languageCodeOf(int index);

// Code -> index for the twenty languages, built once for the whole process.
const std::map<std::string, int>& languageCodeIndexMap();

// The index of a language code; 0 for a code that is not one of the twenty.
int languageIndexOfCode(std::string_view code);

// The UI language a LANGID stands for (the whole 16 bits are compared); 0 when not listed.
int languageIndexOfLangId(uint16_t langId);
