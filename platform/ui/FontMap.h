// Skin font faces mapped to the families installed here. A skin names the faces of its home
// platform ("Microsoft YaHei", "Meiryo UI", "Times New Roman", "batang", ...); a face that is
// installed is used as it is, a known one maps to the Noto family of its script and style, any
// other face to Noto Sans. CJK faces draw Latin text in Noto Sans and the ideographs in the CJK
// variant of the UI language (Japanese, Korean, traditional or simplified Chinese), so the
// glyph forms match the language. Glyphs missing from a family come from fontconfig's fallback.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace ui {

class FontMap {
public:
    static FontMap& Instance();

    // The UI language as a language tag ("en", "ja", "zh-TW", ...); picks the CJK variant and
    // guides the fallback for scripts a family lacks.
    void SetLanguage(const std::string& languageTag);
    std::string Language() const;

    // A comma-separated family list for the renderer.
    std::string FamiliesFor(const std::wstring& skinFace);
    // Whether a family of that name (case ignored) is installed.
    bool IsInstalled(const std::string& family);

private:
    std::string firstInstalled(std::initializer_list<const char*> families);
    std::string cjkFamily(char defaultVariant);

    mutable std::mutex lock_;
    std::string language_ = "en";
    bool familiesListed_ = false;
    std::set<std::string> installed_;            // lower-case family names
    std::map<std::string, std::string> mapped_;  // "<language>|<face>" -> families
};

}  // namespace ui
