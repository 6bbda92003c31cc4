/*
 * Runs ProductRegistry against a registry store kept in a temporary folder. It covers the failure
 * counter that ends in forbidding the CDN, the length limit on reading uninstall values, and the
 * key, name and spelling under which each product's language is stored. The fixture sets
 * BL_REGISTRY_DIR before each test body. Its helpers ask for the default store on every call, so
 * what one call writes reaches the next through that store.
 */
#include "src/ProductRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace {

using platform::RegHive;

const std::wstring kProduct = L"Kelvo Snapword";

// A registry store redirected into a fresh folder, as the program finds it through
// BL_REGISTRY_DIR.
class ProductRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("BL_REGISTRY_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv("BL_REGISTRY_DIR"); }

    ProductRegistry registry() const { return ProductRegistry(platform::RegistryStore::Default()); }

    // Reads through the store directly instead of through ProductRegistry, so a value written to
    // the wrong key cannot go unnoticed. A missing key and a missing value both give "<missing>",
    // which no case expects.
    std::wstring read(RegHive hive, const std::wstring& keyPath, const std::wstring& name) const {
        const auto store = platform::RegistryStore::Default();
        platform::RegKey key;
        std::wstring text;
        if (store.openKey(hive, keyPath, &key) != platform::kRegSuccess ||
            store.queryString(key, name, &text) != platform::kRegSuccess) {
            return L"<missing>";
        }
        return text;
    }

    bltest::TempDir dir_;
};

// The counter is stored as text and read as a number: "9" becomes "10", "2x" counts from its
// leading 2 to "3", and absent, negative or non-numeric text starts again at "1". Storing "3"
// leads to "4", the first count that forbids the CDN.
TEST_F(ProductRegistryTest, FailureCounterCountsUpAndForbidsCdnFromFour) {
    struct Case {
        const wchar_t* stored;  // nullptr: no value yet
        const wchar_t* written;
        bool forbidAfter;
    };
    const Case cases[] = {
        {nullptr, L"1", false}, {L"0", L"1", false}, {L"-5", L"1", false}, {L"abc", L"1", false},
        {L"3", L"4", true},     {L"9", L"10", true}, {L"2x", L"3", false},
    };
    for (const auto& c : cases) {
        const auto store = platform::RegistryStore::Default();
        // Clears what the previous case left, so that a nullptr case really starts without a
        // value. The result is ignored because there may be nothing to delete.
        store.deleteKey(RegHive::LocalMachine, ProductRegistry::UninstallKeyPath(kProduct));
        if (c.stored != nullptr) {
            ASSERT_TRUE(registry().writeUninstallValue(kProduct, L"RequestTooMuchTimes", c.stored));
        }
        EXPECT_TRUE(registry().countRequestFailure(kProduct));
        std::wstring text;
        ASSERT_TRUE(registry().readUninstallValue(kProduct, L"RequestTooMuchTimes", text));
        EXPECT_EQ(text, c.written) << (c.stored ? "stored" : "none");
        EXPECT_EQ(registry().isForbidCdn(kProduct), c.forbidAfter);
    }
}

// The limit applies on reading: 130 characters can be written but not read back, while 129 can.
TEST_F(ProductRegistryTest, UninstallValuesThatDoNotFitAreRefused) {
    std::wstring text;
    EXPECT_FALSE(registry().readUninstallValue(kProduct, L"Missing", text));
    ASSERT_TRUE(registry().writeUninstallValue(kProduct, L"Fits", std::wstring(129, L'x')));
    EXPECT_TRUE(registry().readUninstallValue(kProduct, L"Fits", text));
    ASSERT_TRUE(registry().writeUninstallValue(kProduct, L"TooLong", std::wstring(130, L'x')));
    EXPECT_FALSE(registry().readUninstallValue(kProduct, L"TooLong", text));
    // A product with no stored counter is not forbidden.
    EXPECT_FALSE(registry().isForbidCdn(L"Other Product"));
}

TEST_F(ProductRegistryTest, InstalledLanguageGoesWhereEachProductReadsIt) {
    const std::wstring wow =
        L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Kelvo "
        L"Snapword}_is1";
    const std::wstring native =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Kelvo Snapword}_is1";
    struct Case {
        int downloaderId;
        int languageIndex;
        RegHive hive;
        std::wstring key;
        const wchar_t* name;
        const wchar_t* value;
    };
    // The same index means different things per product: 1 is "English" for 104 but "ja" for 118,
    // and 10 is "zh_TW" for 114 but "zhtw" for 582. Index 25 gives "en" for 582.
    const Case cases[] = {
        {104, 2, RegHive::CurrentUser, L"Software\\Hollowfern\\Clipmaster Suite",
         L"kCurrentLanguage", L"Chinese"},
        {104, 1, RegHive::CurrentUser, L"Software\\Hollowfern\\Clipmaster Suite",
         L"kCurrentLanguage", L"English"},
        {113, 7, RegHive::CurrentUser, L"Software\\Brightloom\\Wayfarer", L"Lang", L"pt_BR"},
        {114, 10, RegHive::CurrentUser, L"Software\\Brightloom\\Wayfarer", L"Lang", L"zh_TW"},
        {115, 8, RegHive::CurrentUser, L"Software\\Brightloom\\Wayfarer", L"Lang", L"en_US"},
        {582, 4, RegHive::LocalMachine, wow, L"Inno Setup: Language", L"de"},
        {582, 10, RegHive::LocalMachine, wow, L"Inno Setup: Language", L"zhtw"},
        {118, 1, RegHive::LocalMachine, wow, L"Inno Setup: Language", L"ja"},
        {582, 25, RegHive::LocalMachine, wow, L"Inno Setup: Language", L"en"},
    };
    // The cases share one store. Neighbours that write the same value expect different text, so a
    // call that wrote nothing would be caught.
    for (const auto& c : cases) {
        EXPECT_TRUE(registry().setInstalledLanguage(c.downloaderId, c.languageIndex, kProduct));
        EXPECT_EQ(read(c.hive, c.key, c.name), c.value) << c.downloaderId << "/" << c.languageIndex;
    }

    // Without the 32-bit view of the uninstall keys the native one is used; without either
    // nothing is written.
    const auto store = platform::RegistryStore::Default();
    // Key names ignore case, so this also removes the path spelled Wow6432Node above, with
    // everything under it.
    ASSERT_EQ(store.deleteKey(RegHive::LocalMachine, L"SOFTWARE\\WOW6432Node"),
              platform::kRegSuccess);
    EXPECT_TRUE(registry().setInstalledLanguage(582, 5, kProduct));
    EXPECT_EQ(read(RegHive::LocalMachine, native, L"Inno Setup: Language"), L"fr");
    ASSERT_EQ(store.deleteKey(RegHive::LocalMachine,
                              L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
              platform::kRegSuccess);
    // The native uninstall key is gone too, so the call has to report failure.
    EXPECT_FALSE(registry().setInstalledLanguage(582, 5, kProduct));
}

}  // namespace
