/*
 * Fills the configuration record from named rows and answers questions about it.
 * loadProductSettings asks the rows callback for one key after another and converts the text to
 * numbers, a colour or lists; the membership tests then work on the loaded fields. Privacy links
 * and banners arrive separately through their setters, under one lock, and the link getters fall
 * back to the product-wide addresses loaded from the rows.
 */
#include "src/CConfigure/CConfigure.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/Text.h"
#include "src/tables/SystemRegion.h"

namespace {

// A missing row leaves the field as it was, so a default or an earlier value survives. SetInt
// follows the same rule.
void SetText(const CConfigure::ProductRows& rows, std::wstring_view key, std::wstring& field) {
    if (auto text = rows(key)) {
        field = std::move(*text);
    }
}

void SetInt(const CConfigure::ProductRows& rows, std::wstring_view key, int32_t& field) {
    if (auto text = rows(key)) {
        field = platform::LeadingInt32(*text);
    }
}

}  // namespace

uint32_t CConfigure::ParseColor(std::wstring_view text) {
    // One leading '#' is optional: "#1A2B3C" and "1A2B3C" give the same number. The empty test
    // must come first, because front() on an empty view is undefined.
    if (!text.empty() && text.front() == L'#') {
        text.remove_prefix(1);
    }
    return platform::LeadingHex32(text);
}

// Empty pieces are kept and nothing is trimmed: "en##de" split at '#' gives "en", "" and "de".
// Empty text gives no pieces at all, not one empty piece.
std::vector<std::string> CConfigure::SplitList(std::wstring_view text, wchar_t separator) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::wstring_view::npos) {
            pieces.push_back(platform::Narrow(text.substr(start)));
            return pieces;
        }
        pieces.push_back(platform::Narrow(text.substr(start, end - start)));
        // After a trailing separator start equals the text's length. substr still accepts that and
        // yields a last empty piece, so "a," gives "a" and "".
        start = end + 1;
    }
}

void CConfigure::loadProductSettings(const ProductRows& rows) {
    SetInt(rows, L"Downloader_id", Downloader_id);
    SetInt(rows, L"Site_id", Site_id);
    SetInt(rows, L"Language_id", Language_id);
    SetInt(rows, L"Gif_duration", Gif_duration);
    SetInt(rows, L"NeedStart_flag", NeedStart_flag);
    SetInt(rows, L"admin_flag", admin_flag);
    SetText(rows, L"Software_name", Software_name);
    SetText(rows, L"Extra_download_url", Extra_download_url);
    if (auto text = rows(L"theme_color")) {
        theme_color = ParseColor(*text);
    }
    // Unlike the single fields, a list is emptied before its row is looked up, so loading again
    // without the row leaves no entries from the previous load.
    languages.clear();
    if (auto text = rows(L"Language_str")) {
        languages = SplitList(*text, L'#');
    }
    SetInt(rows, L"MainPid", MainPid);
    SetText(rows, L"PrivacyUrl", PrivacyUrl);
    SetText(rows, L"LicenseUrl", LicenseUrl);
    SetInt(rows, L"IsToolkit", IsToolkit);
    SetInt(rows, L"StartSubProgram", StartSubProgram);
    // Cleared first for the same reason as languages: without the row no country is forbidden.
    forbidCountries.clear();
    if (auto text = rows(L"ForbidCountries")) {
        forbidCountries = SplitList(*text, L',');
    }
    SetText(rows, L"Publisher_key_sha256", Publisher_key_sha256);
}

// Logs where the settings came from, then a selection of the fields, not all of them. Wide fields
// are narrowed for the log.
void CConfigure::printContent() {
    if (loadSource == ConfigSource::File) {
        BL_LOG << " Configure Load From File! ";
    } else if (loadSource == ConfigSource::Xml) {
        BL_LOG << " Configure Load From XML! ";
    } else {
        BL_LOG << " Configure Load From Nothing! ";
    }
    BL_LOG << " [File ContentLength]: " << Filesize;
    BL_LOG << " [Downloader Id]: " << Downloader_id;
    BL_LOG << " [SoftWare Id]: " << Software_id;
    BL_LOG << " [Site Id]: " << Site_id;
    BL_LOG << " [Language Id]: " << Language_id;
    BL_LOG << " [Software Name]: " << platform::Narrow(Software_name);
    BL_LOG << " [Software Version]: " << platform::Narrow(Software_version);
    BL_LOG << " [Remote Path]: " << platform::Narrow(Download_url);
    BL_LOG << " [MD5 String]: " << platform::Narrow(Md5);
    BL_LOG << " [Process Name]: " << platform::Narrow(Process_name);
    BL_LOG << " [Install Url]: " << platform::Narrow(Install_url);
    BL_LOG << " [Banner Url]: " << platform::Narrow(Banner_url);
    BL_LOG << " [Licensefile Url]: " << platform::Narrow(Licensefile_url);
    BL_LOG << " [Extra Download Url]: " << platform::Narrow(Extra_download_url);
    BL_LOG << " [Cnet Download Url]: " << platform::Narrow(Cnet_download_url);
    BL_LOG << " [MD5 Extra String]: " << platform::Narrow(Md5_extra);
}

std::wstring CConfigure::GetSystemRegion() {
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::GetSystemRegion();
}

// Compares whole codes exactly, so case and blanks count: a list read from "DE,FR" matches "FR"
// but not "fr". An empty list forbids nothing.
bool CConfigure::isForbiddenCountry(const std::wstring& code) const {
    const std::string narrow = platform::Narrow(code);
    return std::find(forbidCountries.begin(), forbidCountries.end(), narrow) !=
           forbidCountries.end();
}

// Tests Downloader_id, so the answer is meaningful only after the rows are loaded. For example 135
// is in the list and 136 is not.
bool CConfigure::inExtraTextDownloaderList() const {
    static constexpr int32_t kIds[] = {67, 68, 69, 128, 135, 157, 169, 226, 263, 285};
    return std::find(std::begin(kIds), std::end(kIds), Downloader_id) != std::end(kIds);
}

// The same kind of test, but on Site_id rather than Downloader_id.
bool CConfigure::inSpecialSiteList() const {
    static constexpr int32_t kSites[] = {54, 93, 118, 127, 133, 290};
    return std::find(std::begin(kSites), std::end(kSites), Site_id) != std::end(kSites);
}

void CConfigure::setPrivacyLinks(const std::string& key, const std::wstring& privacyLink,
                                 const std::wstring& licenseLink) {
    // lock is a plain std::mutex, which a thread must not take twice, so the methods that hold it
    // must not call one another.
    std::lock_guard<std::mutex> guard(lock);
    // Replaces both links of the key together. An empty link may be stored; its getter then treats
    // it as not set.
    privacyLinks[key] = {privacyLink, licenseLink};
}

std::wstring CConfigure::getPrivacyLink(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = privacyLinks.find(key);
    // Each half of the pair falls back by itself: after a privacy link "p" and an empty licence
    // link are set for a key, this returns "p" while getLicenseLink returns LicenseUrl.
    if (found != privacyLinks.end() && !found->second.first.empty()) {
        return found->second.first;
    }
    return PrivacyUrl;
}

std::wstring CConfigure::getLicenseLink(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = privacyLinks.find(key);
    if (found != privacyLinks.end() && !found->second.second.empty()) {
        return found->second.second;
    }
    return LicenseUrl;
}

void CConfigure::setBannerInfo(int number, const BannerInfo& info) {
    std::lock_guard<std::mutex> guard(lock);
    // Replaces the slot's whole record, so a caller changing one field has to pass the others
    // along too.
    bannerInfos[number] = info;
}

BannerInfo CConfigure::getBannerInfo(int number) {
    std::lock_guard<std::mutex> guard(lock);
    // The caller gets a copy made under the lock and can use it after the lock is released.
    // Changes to it reach the record only through setBannerInfo.
    return bannerInfos[number];
}
