/*
 * Translates a skin's face name into a comma-separated family list for Pango, ordered by
 * preference. FamiliesFor looks in its cache first, then in the table of known faces, then among
 * the installed families, and falls back to a plain sans family. The UI language decides which CJK
 * family joins the list and is part of the cache key. One non-recursive mutex guards the language,
 * the installed names and the cache, and the helpers take it themselves, so they must be called
 * without it.
 */
#include "platform/ui/FontMap.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/Text.h"

namespace ui {
namespace {

struct FaceClass {
    std::string_view face;  // lower case
    char kind;              // 'S' simplified, 'T' traditional, 'J' Japanese, 'K' Korean,
                            // 'k' Korean serif, 'r' Latin serif, 'm' monospace
};

// Compared for equality with the lower-cased face, so a new entry must be in lower case or it will
// not match.
constexpr std::array kKnownFaces{
    FaceClass{"microsoft yahei", 'S'},
    FaceClass{"microsoft yahei ui", 'S'},
    FaceClass{"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", 'S'},  // the face's own name
    FaceClass{"simsun", 'S'},
    FaceClass{"nsimsun", 'S'},
    FaceClass{"simhei", 'S'},
    FaceClass{"dengxian", 'S'},
    FaceClass{"\xE5\xAE\x8B\xE4\xBD\x93", 'S'},  // its own name
    FaceClass{"microsoft jhenghei", 'T'},
    FaceClass{"microsoft jhenghei ui", 'T'},
    FaceClass{"pmingliu", 'T'},
    FaceClass{"mingliu", 'T'},
    FaceClass{"meiryo", 'J'},
    FaceClass{"meiryo ui", 'J'},
    FaceClass{"ms gothic", 'J'},
    FaceClass{"ms pgothic", 'J'},
    FaceClass{"ms ui gothic", 'J'},
    FaceClass{"yu gothic", 'J'},
    FaceClass{"yu gothic ui", 'J'},
    FaceClass{"ms mincho", 'J'},
    FaceClass{"malgun gothic", 'K'},
    FaceClass{"gulim", 'K'},
    FaceClass{"dotum", 'K'},
    FaceClass{"batang", 'k'},
    FaceClass{"gungsuh", 'k'},
    FaceClass{"times new roman", 'r'},
    FaceClass{"georgia", 'r'},
    FaceClass{"cambria", 'r'},
    FaceClass{"courier new", 'm'},
    FaceClass{"consolas", 'm'},
};

// The CJK variant a language asks for; 0 when it is not a CJK language.
char variantOfLanguage(const std::string& tag) {
    const std::string lower = platform::ToLowerAscii(tag);
    if (lower.rfind("ja", 0) == 0) {
        return 'J';
    }
    if (lower.rfind("ko", 0) == 0) {
        return 'K';
    }
    if (lower.rfind("zh", 0) == 0) {
        // The markers may stand anywhere in the tag: "zh-TW" and "zh-Hant" give 'T', while "zh-CN"
        // and a bare "zh" give 'S'.
        const bool traditional =
            lower.find("tw") != std::string::npos || lower.find("hk") != std::string::npos ||
            lower.find("mo") != std::string::npos || lower.find("hant") != std::string::npos;
        return traditional ? 'T' : 'S';
    }
    return 0;
}

}  // namespace

FontMap& FontMap::Instance() {
    static FontMap* map = new FontMap();  // used until the process ends
    return *map;
}

// An empty tag becomes "en". The cache needs no clearing here, because its keys start with the
// language.
void FontMap::SetLanguage(const std::string& languageTag) {
    std::lock_guard<std::mutex> guard(lock_);
    language_ = languageTag.empty() ? "en" : languageTag;
}

std::string FontMap::Language() const {
    std::lock_guard<std::mutex> guard(lock_);
    return language_;
}

// The families are listed once, on the first call, and kept in lower case; fonts installed later
// are not noticed. The lock is held during the listing, so a second thread waits for the complete
// set.
bool FontMap::IsInstalled(const std::string& family) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!familiesListed_) {
        // Listed through the text library, which waits for its own font scan to finish; asking
        // the font configuration directly would race with that scan's thread.
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
        for (int i = 0; i < count; ++i) {
            installed_.insert(platform::ToLowerAscii(pango_font_family_get_name(families[i])));
        }
        g_free(families);
        familiesListed_ = true;
    }
    return installed_.count(platform::ToLowerAscii(family)) != 0;
}

// The order of the arguments is the order of preference. With none of them installed the answer is
// "Sans", the generic name that fontconfig resolves to some real font.
std::string FontMap::firstInstalled(std::initializer_list<const char*> families) {
    for (const char* family : families) {
        if (IsInstalled(family)) {
            return family;
        }
    }
    return "Sans";
}

// The UI language outranks the variant of the face: under "ja" a simplified Chinese face still
// gets the Japanese family. The default variant counts only when the language is not a CJK one.
// Each case names a second CJK family to try before "Sans".
std::string FontMap::cjkFamily(char defaultVariant) {
    const char variant = variantOfLanguage(Language());
    switch (variant != 0 ? variant : defaultVariant) {
        case 'J':
            return firstInstalled({"Noto Sans CJK JP", "Noto Sans CJK SC"});
        case 'K':
            return firstInstalled({"Noto Sans CJK KR", "Noto Sans CJK SC"});
        case 'T':
            return firstInstalled({"Noto Sans CJK TC", "Noto Sans CJK SC"});
        default:
            return firstInstalled({"Noto Sans CJK SC", "Noto Sans CJK JP"});
    }
}

std::string FontMap::FamiliesFor(const std::wstring& skinFace) {
    const std::string face = platform::TrimBlanks(platform::Narrow(skinFace));
    const std::string key = Language() + "|" + face;
    {
        // This scope must end before the code below, since Language() and IsInstalled() lock the
        // same mutex and would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = mapped_.find(key);
        if (found != mapped_.end()) {
            return found->second;
        }
    }
    const std::string lower = platform::ToLowerAscii(face);
    const auto known = std::find_if(kKnownFaces.begin(), kKnownFaces.end(),
                                    [&lower](const FaceClass& c) { return c.face == lower; });
    const std::string sans = firstInstalled({"Noto Sans", "DejaVu Sans"});
    std::string families;
    if (known != kKnownFaces.end()) {
        switch (known->kind) {
            case 'r':
                families = firstInstalled({"Noto Serif", "DejaVu Serif"}) + "," + sans;
                break;
            case 'm':
                families = firstInstalled({"Noto Sans Mono", "DejaVu Sans Mono"}) + "," + sans;
                break;
            case 'k':
                // The sans family comes first so that Latin letters are taken from it, and the CJK
                // family supplies what it lacks. Unlike the other CJK kinds, this one starts from
                // a Korean serif family whatever the language is.
                families =
                    sans + "," +
                    firstInstalled({"Noto Serif CJK KR", "Noto Sans CJK KR", "Noto Sans CJK SC"});
                break;
            default:
                families = sans + "," + cjkFamily(known->kind);
                break;
        }
    } else if (!face.empty() && IsInstalled(face)) {
        families = face;
    } else {
        families = sans;
    }
    // CJK text in any face takes the language's variant before fontconfig's own choice.
    if (variantOfLanguage(Language()) != 0 && families.find("CJK") == std::string::npos) {
        // Skipped when the list already names a CJK family. Under "ja", with the Noto fonts
        // installed, "Georgia" becomes "Noto Serif,Noto Sans,Noto Sans CJK JP". The 'S' passed
        // here has no effect, because the language has a variant of its own.
        families += "," + cjkFamily('S');
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The lock was free during the lookup, so another thread may have stored this key already; the
    // assignment then overwrites its entry.
    mapped_[key] = families;
    return families;
}

}  // namespace ui
