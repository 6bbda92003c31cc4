// The one configuration record of the run: the product rows of the skin's product file
// (configure/configure.xml), the download information of the update service, the candidate
// package URLs and the cached banner and privacy content. The main window creates it at start
// and never deletes it.
//
// The plain fields are written by the window-start read before any other thread runs; while the
// background download-info query and the install worker may both run, the download information
// is written under `lock`; the banner and privacy caches are always used under `lock`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/CConfigure/BannerInfo.h"

namespace ui {
class CPaintManagerUI;
}

// Where the download information came from.
enum class ConfigSource : int32_t {
    None = 0,
    Xml = 1,   // the update service's reply
    File = 2,  // the product file (fallback)
};

class CConfigure {
public:
    // The text of a product-file row by its key, or nullopt when the row is absent.
    using ProductRows = std::function<std::optional<std::wstring>(std::wstring_view key)>;

    // Looks rows up as hidden controls of a window built from the skin (FindControl + GetText).
    static ProductRows RowsOf(ui::CPaintManagerUI* paintManager);

    // Window-start read of the product rows (see the .cpp for the keys).
    void loadProductSettings(ui::CPaintManagerUI* paintManager);
    void loadProductSettings(const ProductRows& rows);

    // Download-info query and its fallback (CConfigureDownloadInfo.cpp).
    int getDownloadInfoXml(bool sync);
    // Keeps the "<Downloader>" ... "</Downloader>" element of an update-service reply; 1 when
    // the reply has one, else 0 and the record is untouched.
    int takeDownloadInfoReply(std::string_view reply);
    int parseDownloadInfoXml();
    void resetDownloadInfo();
    int loadDownloadInfoFromSkin(ui::CPaintManagerUI* paintManager);
    int loadDownloadInfoFromSkin(const ProductRows& rows);
    // The rows the product-file fallback reads.
    static constexpr std::wstring_view kFallbackRowKeys[] = {
        L"Downloader_id", L"Software_id",        L"Site_id",      L"Language_id",
        L"Software_name", L"Software_version",   L"Process_name", L"Install_url",
        L"Download_url",  L"Extra_download_url", L"Banner_url",   L"Licensefile_url",
        L"Md5",           L"Filesize",           L"Md5_extra",    L"Cnet_download_url"};
    // Those rows read now, all at once, for a fallback that runs later (under the lock).
    static ProductRows SnapshotOfFallbackRows(const ProductRows& rows);
    int getCdnKind(const std::wstring& url);
    std::string getRequestUrl();

    // Writes the download information to the diagnostic log.
    void printContent();

    // The user's two-letter region code; empty when unknown.
    std::wstring GetSystemRegion();
    bool isForbiddenCountry(const std::wstring& code) const;
    // Downloaders whose licence page shows the extra warning text.
    bool inExtraTextDownloaderList() const;
    // Sites with the special licence layout and sub-program service.
    bool inSpecialSiteList() const;

    void setPrivacyLinks(const std::string& key, const std::wstring& privacyLink,
                         const std::wstring& licenseLink);
    // The cached link for the language key, else the product file's default.
    std::wstring getPrivacyLink(const std::string& key);
    std::wstring getLicenseLink(const std::string& key);
    void setBannerInfo(int number, const BannerInfo& info);
    // A copy of the record for the banner number; an absent number yields (and enters) an empty
    // one.
    BannerInfo getBannerInfo(int number);

    // Numbers of the product file and the download-info reply are read like atoi
    // (platform::LeadingInt32, LeadingInt64 for Filesize).
    // An ARGB colour: one leading '#' skipped, the rest read as hexadecimal up to the first
    // non-hex character (saturating at 0xFFFFFFFF).
    static uint32_t ParseColor(std::wstring_view text);
    // Every piece between separators, empty pieces included; an empty text gives no pieces.
    static std::vector<std::string> SplitList(std::wstring_view text, wchar_t separator);

    int32_t loadState = 1;  // 1 not loaded, 2 loaded
    ConfigSource loadSource = ConfigSource::None;
    int64_t Filesize = 0;
    int32_t Downloader_id = 0;
    int32_t Software_id = 0;
    int32_t Site_id = 0;
    int32_t Language_id = 0;
    int32_t Gif_duration = 0;
    int32_t NeedStart_flag = 0;
    int32_t admin_flag = 0;
    int32_t MainPid = 0;
    int32_t IsToolkit = 0;
    int32_t StartSubProgram = 0;
    uint32_t theme_color = 0;
    std::wstring Software_name;
    std::wstring Software_version;
    std::wstring Process_name;
    std::wstring Install_url;
    std::wstring Extra_download_url;
    std::wstring Banner_url;
    std::wstring Licensefile_url;
    std::wstring Md5;
    std::wstring Download_url;
    std::wstring Cnet_download_url;
    std::wstring Md5_extra;
    // The SHA-256 digests of the keys that may sign this product's packages, ";" separated
    // (empty: any signer under the trusted roots); read at window start only, never from a reply.
    std::wstring Publisher_key_sha256;
    std::vector<std::string> languages;
    std::vector<std::string> forbidCountries;
    std::vector<std::wstring> downloadUrls;
    int32_t Downloader_type = 3;
    std::mutex lock;
    std::wstring PrivacyUrl;
    std::wstring LicenseUrl;
    std::string requestUrl;
    std::map<int, BannerInfo> bannerInfos;
    // language key -> (privacy link, licence link)
    std::map<std::string, std::pair<std::wstring, std::wstring>> privacyLinks;
    // "<Downloader>" ... "</Downloader>" of the last reply, zero-terminated; null before one.
    std::unique_ptr<char[]> downloadInfoXml;
};
