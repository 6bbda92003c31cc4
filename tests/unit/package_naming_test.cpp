/*
 * Checks how a download address, a product name and a typed folder become the names and paths used
 * for a package, and which language code the installer is given. The functions are called directly
 * with literal text and touch no files. Malformed input still gives a result, so the cases record
 * the fallbacks as well as the normal form.
 */
#include "src/PackageNaming.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

constexpr const wchar_t* kUrl = L"https://127.0.0.1/files/downloads/extra/snapword_kelvo.exe";

// The name runs from the last '/' to the first '.' after it, so "snapword_kelvo.tar.gz" loses both
// endings. The product name steps in only if one of these marks is missing; ".exe" has both and
// gives an empty name.
TEST(PackageNamingTest, FolderNameFromTheUrlOrTheProductName) {
    struct Case {
        const wchar_t* url;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {kUrl, L"snapword_kelvo"},
        {L"https://127.0.0.1/files/snapword_kelvo.tar.gz", L"snapword_kelvo"},
        {L"snapword_kelvo.exe", L"Kelvo Snapword"},                // no '/'
        {L"https://127.0.0.1/files/snapword", L"Kelvo Snapword"},  // no '.' after the last '/'
        {L"", L"Kelvo Snapword"},
        {L"https://127.0.0.1/files/.exe", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageNaming::FolderName(c.url, L"Kelvo Snapword"), c.folder)
            << platform::Narrow(c.url);
    }
}

// Unlike the folder name, the stem is cut at the last dot: "a.b.exe" with suffix "1" becomes
// "a.b_1.exe". Only an exact ".exe" keeps its ending; other endings, or none, become ".apk".
TEST(PackageNamingTest, FileNameCarriesVersionOrStampAndKind) {
    struct Case {
        const wchar_t* url;
        const wchar_t* suffix;
        const wchar_t* name;
    };
    const Case cases[] = {
        {kUrl, L"1.0.0.0", L"snapword_kelvo_1.0.0.0.exe"},
        {kUrl, L"20261215105431123", L"snapword_kelvo_20261215105431123.exe"},
        {L"https://h/files/snapword_kelvo.zip", L"1.0", L"snapword_kelvo_1.0.apk"},
        {L"https://h/files/snapword_kelvo.apk", L"1.0", L"snapword_kelvo_1.0.apk"},
        {L"https://h/files/Snapword.EXE", L"1.0", L"Snapword_1.0.apk"},  // case-sensitive
        {L"https://h/files/a.b.exe", L"1", L"a.b_1.exe"},
        {L"", L"20261215105431123", L"_20261215105431123.apk"},
        {L"plainname", L"1", L"plainname_1.apk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageNaming::FileName(c.url, c.suffix), c.name) << platform::Narrow(c.url);
    }
}

// Backslashes become '/' and a trailing separator is dropped. The product name is appended unless
// the path already holds it, even in the middle, and the comparison respects case, so "kelvo
// snapword" still gets the product folder.
TEST(PackageNamingTest, InstallDirNormalisesSeparatorsAndAppendsTheProduct) {
    struct Case {
        const wchar_t* box;
        const wchar_t* dir;
    };
    const Case cases[] = {
        {L"/opt/Apps", L"/opt/Apps/Kelvo Snapword"},
        {L"/opt\\Apps", L"/opt/Apps/Kelvo Snapword"},
        {L"\\opt\\Apps\\", L"/opt/Apps/Kelvo Snapword"},
        {L"/opt/Kelvo Snapword/bin", L"/opt/Kelvo Snapword/bin"},
        {L"/opt\\Kelvo Snapword", L"/opt/Kelvo Snapword"},
        {L"/opt/kelvo snapword", L"/opt/kelvo snapword/Kelvo Snapword"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageNaming::InstallDir(c.box, L"Kelvo Snapword"), c.dir)
            << platform::Narrow(c.box);
    }
    // A separator is added only when the folder does not already end in one.
    EXPECT_EQ(PackageNaming::JoinPath(L"/tmp/", L"x"), L"/tmp/x");
    EXPECT_EQ(PackageNaming::JoinPath(L"/home/u/Desktop", L"x"), L"/home/u/Desktop/x");
}

// These codes have no hyphen ("zhcn", "zhtw") but follow the same index order as the UI language
// table. An index outside 0 to 19 gives "en".
TEST(PackageNamingTest, InstallerLanguageCodes) {
    const char* const expected[] = {"en",   "ja", "zhcn", "es", "de", "fr", "ru", "pt", "ar", "it",
                                    "zhtw", "ko", "nl",   "id", "tr", "hi", "th", "my", "se", "cz"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(PackageNaming::InstallerLanguageCode(i, 582), expected[i]) << i;
    }
    EXPECT_EQ(PackageNaming::InstallerLanguageCode(20, 582), "en");
    EXPECT_EQ(PackageNaming::InstallerLanguageCode(-1, 582), "en");
    // For these ids Japanese is "jp" instead of "ja", while index 0 stays "en".
    for (int id : {117, 118, 119, 120, 122, 123, 124, 125}) {
        EXPECT_EQ(PackageNaming::InstallerLanguageCode(1, id), "jp") << id;
        EXPECT_EQ(PackageNaming::InstallerLanguageCode(0, id), "en") << id;
    }
    // 121 lies between the listed ids but is not one of them, so the list must not be turned into
    // a range from 117 to 125.
    EXPECT_EQ(PackageNaming::InstallerLanguageCode(1, 121), "ja");
}

}  // namespace
