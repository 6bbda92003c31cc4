/*
 * Keeps a product's failure counter and its language choice as registry values, all through one
 * RegistryStore. The counter calls share readUninstallValue and writeUninstallValue, which build
 * the same HKLM path from the product name, so isForbidCdn reads back what countRequestFailure
 * wrote. setInstalledLanguage instead picks hive, key and spelling from the downloader id. Writes
 * of both kinds end in writeString.
 */
#include "src/ProductRegistry.h"

#include <utility>

#include "platform/Text.h"
#include "src/PackageNaming.h"

namespace {

constexpr const wchar_t* kFailureCount = L"RequestTooMuchTimes";
constexpr size_t kValueBufferBytes = 260;

// Indexes 8 and 9, like any unknown index, fall through to en_US, while 10 gives zh_TW: the
// numbering has a gap, so a new language needs its own case here.
std::wstring WayfarerLanguage(int languageIndex) {
    switch (languageIndex) {
        case 1:
            return L"ja_JP";
        case 2:
            return L"zh_CN";
        case 3:
            return L"es_ES";
        case 4:
            return L"de_DE";
        case 5:
            return L"fr_FR";
        case 6:
            return L"ru_RU";
        case 7:
            return L"pt_BR";
        case 10:
            return L"zh_TW";
        default:
            return L"en_US";
    }
}

}  // namespace

ProductRegistry::ProductRegistry(platform::RegistryStore store) : store_(std::move(store)) {}

std::wstring ProductRegistry::UninstallKeyPath(const std::wstring& softwareName) {
    return L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + softwareName;
}

// text is assigned only on success, so on false the caller keeps whatever it held before.
bool ProductRegistry::readUninstallValue(const std::wstring& softwareName, const std::wstring& name,
                                         std::wstring& text) const {
    platform::RegKey key;
    if (store_.openKey(platform::RegHive::LocalMachine, UninstallKeyPath(softwareName), &key) !=
        platform::kRegSuccess) {
        return false;
    }
    std::wstring value;
    if (store_.queryString(key, name, &value) != platform::kRegSuccess) {
        return false;
    }
    // The limit counts two-byte units plus the terminating zero, whatever the width of wchar_t:
    // 129 characters give (129 + 1) * 2 = 260 and pass, 130 give 262 and fail.
    if ((value.size() + 1) * sizeof(char16_t) > kValueBufferBytes) {
        return false;
    }
    text = std::move(value);
    return true;
}

bool ProductRegistry::writeUninstallValue(const std::wstring& softwareName,
                                          const std::wstring& name,
                                          const std::wstring& text) const {
    return writeString(platform::RegHive::LocalMachine, UninstallKeyPath(softwareName), name, text);
}

bool ProductRegistry::countRequestFailure(const std::wstring& softwareName) const {
    std::wstring stored;
    int count = 0;
    if (readUninstallValue(softwareName, kFailureCount, stored)) {
        count = platform::LeadingInt32(stored);
    }
    // A missing value leaves count at 0 and becomes 1, "-5" also becomes 1, and "3" becomes 4, the
    // first count at which isForbidCdn answers true.
    count = count < 1 ? 1 : count + 1;
    return writeUninstallValue(softwareName, kFailureCount, std::to_wstring(count));
}

bool ProductRegistry::isForbidCdn(const std::wstring& softwareName) const {
    std::wstring stored;
    // A counter that cannot be read counts as no failures, so the answer is then false.
    return readUninstallValue(softwareName, kFailureCount, stored) &&
           platform::LeadingInt32(stored) >= 4;
}

bool ProductRegistry::setInstalledLanguage(int downloaderId, int languageIndex,
                                           const std::wstring& softwareName) const {
    if (downloaderId == 104) {
        // This product knows two spellings: index 2 gives "Chinese", every other index "English".
        return writeString(platform::RegHive::CurrentUser,
                           L"Software\\Hollowfern\\Clipmaster Suite", L"kCurrentLanguage",
                           languageIndex == 2 ? L"Chinese" : L"English");
    }
    if (downloaderId >= 113 && downloaderId <= 115) {
        return writeString(platform::RegHive::CurrentUser, L"Software\\Brightloom\\Wayfarer",
                           L"Lang", WayfarerLanguage(languageIndex));
    }
    // The probe only tells which parent key exists; the WOW6432Node one is tried first and wins
    // when both open. The product's own key is not checked.
    platform::RegKey probe;
    std::wstring keyPath;
    if (store_.openKey(platform::RegHive::LocalMachine,
                       L"SoftWare\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                       &probe) == platform::kRegSuccess) {
        // Inno Setup names its uninstall keys this way: a product "X" gets "{X}_is1", unlike the
        // bare name that UninstallKeyPath appends for the counter.
        keyPath = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" +
                  softwareName + L"}_is1";
    } else if (store_.openKey(platform::RegHive::LocalMachine,
                              L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              &probe) == platform::kRegSuccess) {
        keyPath =
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + softwareName + L"}_is1";
    } else {
        return false;
    }
    // The installed product always spells Japanese "ja", whatever the installer was told.
    const std::string code =
        languageIndex == 1 ? "ja" : PackageNaming::InstallerLanguageCode(languageIndex, 0);
    return writeString(platform::RegHive::LocalMachine, keyPath, L"Inno Setup: Language",
                       platform::Widen(code));
}

bool ProductRegistry::writeString(platform::RegHive hive, const std::wstring& keyPath,
                                  const std::wstring& name, const std::wstring& text) const {
    platform::RegKey key;
    // Uses createKey rather than openKey, so a first write does not depend on the key being there
    // already.
    if (store_.createKey(hive, keyPath, &key) != platform::kRegSuccess) {
        return false;
    }
    return store_.setValue(key, name, platform::RegValue::String(text)) == platform::kRegSuccess;
}
