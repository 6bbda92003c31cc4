// The download-info query of the configuration record: the request to the update service, the
// <Downloader> reply and its merge into the record, the product-file fallback and the host
// classification of package URLs.
#include <tinyxml2.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/CConfigure/DownloadInfoQuery.h"
#include "src/FuntionImpl.h"
#include "src/engine/CLibcurlTool.h"
#include "src/usage/SingleUserLog.h"

namespace {

// The size includes the terminating zero, so at most 511 characters of a request URL are kept.
constexpr size_t kRequestUrlBuffer = 512;
constexpr size_t kMaxSoftwareName = 259;
// Both tags are matched as plain text, so an opening tag with attributes is not found and the
// reply counts as having no element.
constexpr std::string_view kOpenTag = "<Downloader>";
constexpr std::string_view kCloseTag = "</Downloader>";

// The text of a reply field without the blanks and line ends around it (a reply written with
// line ends must not fail every digest check).
std::wstring Trimmed(const std::wstring& text) {
    const auto isSpace = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A decimal integer field of the reply: digits with an optional '-', blanks around allowed;
// anything else ("12abc", "0x10", out of range) leaves the field as it was.
template <typename Int>
void SetDecimal(const char* raw, Int& field) {
    // from_chars skips no blanks and takes no plus sign, hence the trimming first, and stop must
    // reach the end so that trailing characters are refused. A 42 with a blank before it and a
    // line end after it gives 42, while "+5", an empty element or 2147483648 for an int32_t field
    // keeps the old value.
    const std::string text = platform::Narrow(Trimmed(platform::Widen(raw != nullptr ? raw : "")));
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    Int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    if (begin != end && error == std::errc() && stop == end)
        field = value;
}

std::wstring WithoutLineBreaks(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
    return text;
}

// Appends without clearing downloadUrls or looking for duplicates: Download_url first, then
// Extra_download_url, leaving out empty ones and those IsCdnUrl accepts. The caller holds the
// lock. CompleteDownloadInfo parses only while the record is not loaded, so it does not add the
// addresses of a finished load again.
void AddCandidates(CConfigure& configure) {
    for (const std::wstring* url : {&configure.Download_url, &configure.Extra_download_url}) {
        if (!url->empty() && !FuntionImpl::IsCdnUrl(*url))
            configure.downloadUrls.push_back(*url);
    }
}

const char* SyncWord(bool sync) {
    return sync ? "Sync" : "Async";
}

}  // namespace

std::string DownloadInfoPathAndQuery(int32_t languageId, int32_t downloaderId, int32_t siteId,
                                     bool is64BitSystem) {
    char text[kRequestUrlBuffer] = {};
    std::snprintf(text, sizeof text, "/queryDownloaderV2?LanguageId=%d&SoftWareID=%d&SiteID=%d%s",
                  languageId, downloaderId, siteId, is64BitSystem ? "&package_type=2" : "");
    return text;
}

// Runs one query and stores the reply's element for a later parseDownloadInfoXml; the result is
// that of takeDownloadInfoReply, not the transfer's code. The caller must not hold the lock,
// because it is taken here for short moments and a std::mutex cannot be locked again by its owner.
// The sync flag changes only log and usage texts.
int CConfigure::getDownloadInfoXml(bool sync) {
    const bool is64 = FuntionImpl::IsWow64();
    // A snapshot: the worker's fallback may rewrite the identifiers while this query runs.
    int32_t languageId;
    int32_t downloaderId;
    int32_t siteId;
    {
        std::lock_guard guard(lock);
        languageId = Language_id;
        downloaderId = Downloader_id;
        siteId = Site_id;
    }
    const std::string base = ServiceSettings::Get(isTestEnv() ? service_keys::kUpdateServiceTest
                                                              : service_keys::kUpdateService);
    // Formatted into a fixed buffer like every request URL: an over-long base is cut, never
    // overrun.
    char buffer[kRequestUrlBuffer] = {};
    std::snprintf(buffer, sizeof buffer, "%s%s", base.c_str(),
                  DownloadInfoPathAndQuery(languageId, downloaderId, siteId, is64).c_str());
    const std::string url = buffer;
    {
        std::lock_guard guard(lock);
        requestUrl = url;
    }
    const size_t mark = url.find('?');
    const std::string query = mark == std::string::npos ? "" : url.substr(mark + 1);
    BL_LOG << " GetDownloaderInfoV2(" << SyncWord(sync) << ")..." << query;

    const uint32_t started = platform::GetTickCount();
    std::string reply;
    auto tool = std::make_unique<CLibcurlTool>();
    const int code = tool->httpGet(url, reply, false);
    // As libcurl result codes, 6 is a host name that could not be resolved and 28 a timeout. After
    // a failure the method still looks for an element in whatever reply arrived.
    if (code == 6) {
        CSingleUserLog::GetInstance()->AddGA4Log("Other", "FlowError", "DL003", false);
    } else if (code == 28) {
        CSingleUserLog::GetInstance()->AddGA4Log("Other", "FlowError", "DL002", false);
    }
    BL_LOG << " getDownloadInfoXml: LanguageId=" << languageId << "&SoftWareID=" << downloaderId
           << "&SiteID=" << siteId << (is64 ? "&package_type=2" : "");
    const auto seconds =
        static_cast<long long>(platform::TicksBetween(started, platform::GetTickCount()) / 1000.0);
    BL_LOG << " GetDownloaderInfo(" << SyncWord(sync) << ") return " << code
           << ", len=" << reply.size();
    CSingleUserLog::GetInstance()->AddGA4Log("Other", sync ? "SyncGetCbsTime" : "AsyncGetCbsTime",
                                             std::to_string(seconds).c_str(), false);
    tool.reset();
    return takeDownloadInfoReply(reply);
}

// On failure the element of an earlier reply stays in place, so a later parse can still use it.
// With one character before the opening tag and one between the tags, open is 1, close is 14 and
// the length is 14 + 13 - 1 = 26.
int CConfigure::takeDownloadInfoReply(std::string_view reply) {
    const size_t open = reply.find(kOpenTag);
    if (open == std::string::npos)
        return 0;
    const size_t close = reply.find(kCloseTag, open + kOpenTag.size());
    if (close == std::string::npos)
        return 0;
    const size_t length = close + kCloseTag.size() - open;
    // The extra byte stays zero and ends the string for parseDownloadInfoXml. The copy is made
    // before the lock is taken, so other threads wait only for the pointer to change hands.
    auto element = std::make_unique<char[]>(length + 1);  // zero-filled
    std::memcpy(element.get(), reply.data() + open, length);
    std::lock_guard guard(lock);
    downloadInfoXml = std::move(element);
    return 1;
}

// Merges the stored element into the record; the caller holds the lock. A failure sets loadState
// to 1 and touches nothing else. On success, fields the reply does not name keep their values, a
// repeated element overwrites the earlier one, and the root's name is not checked.
int CConfigure::parseDownloadInfoXml() {
    if (!downloadInfoXml || downloadInfoXml[0] == '\0') {
        loadState = 1;
        return 0;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(downloadInfoXml.get()) != tinyxml2::XML_SUCCESS) {
        loadState = 1;
        return 0;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr) {
        loadState = 1;
        return 0;
    }
    for (const tinyxml2::XMLElement* item = root->FirstChildElement(); item != nullptr;
         item = item->NextSiblingElement()) {
        const std::string_view name = item->Name();
        // GetText gives null for an empty element: a text field then becomes empty, while
        // SetDecimal leaves a number field alone.
        const char* raw = item->GetText();
        const std::wstring text = platform::Widen(raw != nullptr ? raw : "");
        if (name == "Downloader_id") {
            SetDecimal(raw, Downloader_id);
        } else if (name == "Software_id") {
            SetDecimal(raw, Software_id);
        } else if (name == "Site_id") {
            SetDecimal(raw, Site_id);
        } else if (name == "Software_name") {
            Software_name = text.substr(0, kMaxSoftwareName);
        } else if (name == "Software_version") {
            Software_version = text;
        } else if (name == "Process_name") {
            Process_name = WithoutLineBreaks(text);
        } else if (name == "Install_url") {
            Install_url = text;
        } else if (name == "Download_url") {
            Download_url = WithoutLineBreaks(text);
        } else if (name == "Banner_url") {
            Banner_url = text;
        } else if (name == "Licensefile_url") {
            Licensefile_url = text;
        } else if (name == "Md5") {
            Md5 = Trimmed(text);
        } else if (name == "Filesize") {
            SetDecimal(raw, Filesize);
        } else if (name == "Extra_download_url") {
            Extra_download_url = WithoutLineBreaks(text);
        } else if (name == "Cnet_download_url") {
            Cnet_download_url = text;
        } else if (name == "Md5_extra") {
            Md5_extra = Trimmed(text);
        } else if (name == "Downloader_type") {
            SetDecimal(raw, Downloader_type);
        }
    }
    // Reached once the XML is readable, even when no element was recognised. The candidates are
    // added after the loop because the two addresses may come in either order.
    loadState = 2;
    loadSource = ConfigSource::Xml;
    AddCandidates(*this);
    return 1;
}

// Downloader_id, Site_id and Language_id stay, since the service request is built from them. The
// caller holds the lock.
void CConfigure::resetDownloadInfo() {
    loadState = 1;
    loadSource = ConfigSource::None;
    Filesize = 0;
    Software_id = 0;
    Software_name.clear();
    Software_version.clear();
    Download_url.clear();
    Md5.clear();
    Process_name.clear();
    Install_url.clear();
    Banner_url.clear();
    Licensefile_url.clear();
    downloadUrls.clear();
}

CConfigure::ProductRows CConfigure::SnapshotOfFallbackRows(const ProductRows& rows) {
    // Copies of the returned function share this one map, which lives as long as any of them.
    // Absent rows are not entered, which keeps them apart from rows with an empty text.
    auto taken = std::make_shared<std::map<std::wstring, std::wstring, std::less<>>>();
    for (const std::wstring_view key : kFallbackRowKeys) {
        if (auto text = rows(key))
            taken->emplace(std::wstring(key), std::move(*text));
    }
    // A key outside kFallbackRowKeys comes back as absent even when the skin has it, so a row
    // newly read by loadDownloadInfoFromSkin must be added to that list too.
    return [taken](std::wstring_view key) -> std::optional<std::wstring> {
        const auto found = taken->find(key);
        if (found == taken->end())
            return std::nullopt;
        return found->second;
    };
}

// Runs under the lock, so rows must not wait for the UI thread; CompleteDownloadInfo passes a
// snapshot. An absent row leaves its field as it is after resetDownloadInfo. The load counts as
// done even when no row was found.
int CConfigure::loadDownloadInfoFromSkin(const ProductRows& rows) {
    resetDownloadInfo();
    auto setInt = [&rows](std::wstring_view key, int32_t& field) {
        if (auto text = rows(key))
            field = platform::LeadingInt32(*text);
    };
    auto setText = [&rows](std::wstring_view key, std::wstring& field) {
        if (auto text = rows(key))
            field = *text;
    };
    setInt(L"Downloader_id", Downloader_id);
    setInt(L"Software_id", Software_id);
    setInt(L"Site_id", Site_id);
    setInt(L"Language_id", Language_id);
    setText(L"Software_name", Software_name);
    setText(L"Software_version", Software_version);
    setText(L"Process_name", Process_name);
    setText(L"Install_url", Install_url);
    setText(L"Download_url", Download_url);
    setText(L"Extra_download_url", Extra_download_url);
    setText(L"Banner_url", Banner_url);
    setText(L"Licensefile_url", Licensefile_url);
    setText(L"Md5", Md5);
    if (auto text = rows(L"Filesize"))
        Filesize = platform::LeadingInt64(*text);
    setText(L"Md5_extra", Md5_extra);
    setText(L"Cnet_download_url", Cnet_download_url);
    loadState = 2;
    loadSource = ConfigSource::File;
    Downloader_type = 1;
    AddCandidates(*this);
    return 1;
}

// The order decides: a host starting with "dl." or "cdn." is 10 even if a later test would match
// it. Hosts shorter than two characters end here as well, so an empty setting can never equal the
// host below.
int CConfigure::getCdnKind(const std::wstring& url) {
    const std::wstring host = FuntionImpl::GetUrlHost(url);
    if (host.size() < 2 || host.starts_with(L"dl.") || host.starts_with(L"cdn."))
        return 10;
    const std::string narrow = platform::Narrow(host);
    auto setting = [](std::string_view key) {
        return platform::ToLowerAscii(ServiceSettings::Get(key));
    };
    if (narrow == setting(service_keys::kMirrorAliHost) ||
        narrow == setting(service_keys::kMirrorAliHost2) ||
        narrow.find("ali") != std::string::npos) {
        return 12;
    }
    if (narrow == setting(service_keys::kMirrorAwsHost))
        return 13;
    return 11;
}

std::string CConfigure::getRequestUrl() {
    std::lock_guard guard(lock);
    return requestUrl;
}

// An abandoned prefetch still leaves its reply in downloadInfoXml, where the worker's parse finds
// it if the worker's own query brings no element.
void PrefetchDownloadInfo(CConfigure& configure, const std::atomic<bool>& workerStarted) {
    configure.getDownloadInfoXml(false);
    std::lock_guard guard(configure.lock);
    if (workerStarted) {
        BL_LOG << " GetDownloaderInfo(Async) abandon";
        return;
    }
    configure.parseDownloadInfoXml();
}

void CompleteDownloadInfo(CConfigure& configure, std::atomic<bool>& workerStarted,
                          const CConfigure::ProductRows& productRows,
                          const std::function<void(bool)>& creepTimer) {
    // Set before the lock is asked for: a prefetch that has already passed its check finishes its
    // parse first and the worker then sees its result, while a later one sees the flag and
    // abandons.
    workerStarted = true;
    bool loaded;
    {
        // The block releases the lock before the query, which locks the record itself and may take
        // long.
        std::lock_guard guard(configure.lock);
        loaded = configure.loadState == 2;
    }
    if (!loaded) {
        if (creepTimer)
            creepTimer(true);
        configure.getDownloadInfoXml(true);
        if (creepTimer)
            creepTimer(false);
        // The rows may be read through the UI thread, which takes the record's lock for banners:
        // they are read before the lock is taken, never under it.
        const CConfigure::ProductRows fallbackRows =
            CConfigure::SnapshotOfFallbackRows(productRows);
        // Parse and fallback share one lock, so no other thread that takes it sees the record half
        // replaced. It ends with this block, before the same mutex is locked again for the log.
        std::lock_guard guard(configure.lock);
        configure.parseDownloadInfoXml();
        if (configure.loadState != 2)
            configure.loadDownloadInfoFromSkin(fallbackRows);
    }
    std::lock_guard guard(configure.lock);
    if (configure.loadState == 2)
        configure.printContent();
}
