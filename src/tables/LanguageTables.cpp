/*
 * Translates between UI language indexes, their codes and Windows language identifiers. Both
 * lookups that yield an index answer 0, English, for unknown input.
 */
#include "src/tables/LanguageTables.h"

#include <array>
#include <utility>

namespace {

// The position is the UI language index, so the order must stay in step with kLanguages in
// UiLanguages.cpp and the indexes in kLangIdTable.
constexpr std::array<const char*, 20> kCodes = {
    "en",    "ja", "zh-cn", "es", "de", "fr", "ru", "pt", "ar", "it",
    "zh-tw", "ko", "nl",    "id", "tr", "hi", "th", "my", "se", "cz",
};

// LANGID -> UI language index. Identifiers not listed (Chinese of Singapore or Macao among them)
// fall back to English.
constexpr std::pair<uint16_t, int> kLangIdTable[] = {
    {1041, 1},  {1033, 0},  {2057, 0},  {3081, 0},  {4105, 0},  {5129, 0},  {6153, 0},  {7177, 0},
    {8201, 0},  {9225, 0},  {10249, 0}, {11273, 0}, {1031, 4},  {2055, 4},  {3079, 4},  {4103, 4},
    {5127, 4},  {1036, 5},  {2060, 5},  {3084, 5},  {4108, 5},  {5132, 5},  {1034, 3},  {2058, 3},
    {3082, 3},  {4106, 3},  {5130, 3},  {6154, 3},  {7178, 3},  {8202, 3},  {9226, 3},  {10250, 3},
    {11274, 3}, {12298, 3}, {13322, 3}, {14346, 3}, {15370, 3}, {16394, 3}, {17418, 3}, {18442, 3},
    {19466, 3}, {20490, 3}, {1049, 6},  {2070, 7},  {1046, 7},  {1025, 8},  {2052, 2},  {1028, 10},
    {3076, 10}, {1040, 9},  {2064, 9},  {1042, 11}, {2066, 11}, {1043, 12}, {2067, 12}, {1057, 13},
    {1055, 14}, {1081, 15}, {1054, 16}, {2110, 17}, {1086, 17}, {2077, 18}, {1053, 18}, {1029, 19},
};

}  // namespace

std::string languageCodeOf(int index) {
    // The sign is tested before the cast, which would turn -1 into a huge position.
    return index >= 0 && index < static_cast<int>(kCodes.size())
               ? kCodes[static_cast<size_t>(index)]
               : "en";
}

const std::map<std::string, int>& languageCodeIndexMap() {
    // The initialiser of a local static runs once even when threads arrive together, and the map
    // is const afterwards, so readers need no lock.
    static const std::map<std::string, int> map = [] {
        std::map<std::string, int> built;
        for (size_t i = 0; i < kCodes.size(); ++i) {
            built.emplace(kCodes[i], static_cast<int>(i));
        }
        return built;
    }();
    return map;
}

int languageIndexOfCode(std::string_view code) {
    const auto& map = languageCodeIndexMap();
    const auto it = map.find(std::string(code));
    // The result 0 means either "en" or an unknown code; a caller that must tell them apart has to
    // search the map itself.
    return it == map.end() ? 0 : it->second;
}

int languageIndexOfLangId(uint16_t langId) {
    for (const auto& [id, index] : kLangIdTable) {
        if (id == langId) {
            return index;
        }
    }
    return 0;
}
