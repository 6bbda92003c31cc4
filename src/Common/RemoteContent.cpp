// The content threads of the window: the privacy links of every language and the banner
// pictures from the content service, and the sub-program list of a toolkit product from the kit
// service. Each runs once on a thread of its own, writes only the configuration's locked caches or
// the window's locked sub-program lists, and tells the window through a posted message. Every
// failure leaves the built-in defaults and a log line.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/ImageCache.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/UsageEvents.h"
#include "src/Common/WindowMessages.h"
#include "src/ContentReplies.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/engine/CLibcurlTool.h"
#include "src/engine/DownLoadImpl.h"
#include "src/tables/LanguageTables.h"

using UsageEvents::Send;

namespace {

constexpr int kFetchAttempts = 3;
constexpr int kPictureAttempts = 3;

// The address is looked up on each call. The paths added to it start with a slash.
std::string ContentHost() {
    return ServiceSettings::Get(isTestEnv() ? service_keys::kContentServiceTest
                                            : service_keys::kContentService);
}

int64_t NowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Up to three GETs 100 ms apart until one answers with a body; the reply parsed and checked.
// nullopt (logged) when no usable reply came.
std::optional<Json::Value> FetchContent(const std::string& url, const char* tag) {
    // One HTTP object serves all the attempts.
    CLibcurlTool http;
    std::string reply;
    bool fetched = false;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        // Drops what a failed attempt may have left, so the test below judges this attempt's body
        // alone.
        reply.clear();
        const int code = http.httpGet(url, reply, false);
        BL_LOG << " Get Cbs " << tag << "1: " << attempt << ", " << code << ", " << url.size()
               << ", " << reply.size();
        if (code == 0 && !reply.empty()) {
            fetched = true;
            break;
        }
        // The pause also follows the last failed attempt, so giving up takes at least 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!fetched) {
        return std::nullopt;
    }
    content::ContentReply parsed = content::ParseContentReply(reply);
    BL_LOG << " Get Cbs " << tag << "2: " << (parsed.parsed ? 1 : 0) << ", " << parsed.errorLength;
    if (!parsed.parsed) {
        return std::nullopt;
    }
    // The reply could be read but was refused. Only in this case is its text logged, cut to the
    // first 512 bytes.
    if (!parsed.accepted) {
        BL_LOG << " Get Cbs " << tag << " fail: " << reply.substr(0, 512);
        return std::nullopt;
    }
    return std::move(parsed.root);
}

}  // namespace

// Builds the signed address of the banner list for one product in one language. A language without
// a code is asked for as English.
std::string InstallUIMainWnd::GetBannerPicUrl(int32_t parentPid, int language) {
    std::string code = languageCodeOf(language);
    if (code.empty()) {
        code = "en";
    }
    const int64_t timestamp = NowSeconds();
    // The query is built once and then both signed and sent. Building it again for the address
    // could pick up a later time, and the signature would no longer belong to it.
    const std::string query = content::BannerQuery(code, parentPid, timestamp);
    const std::string verify =
        content::RequestSignature(query, ServiceSettings::Get(service_keys::kContentSigningKey));
    BL_LOG << " BAN: " << query << "&verify=" << verify;
    return ContentHost() + "/api/v1/banners?" + query + "&verify=" + verify;
}

// Signed in the same way as the banner address, but without a language: one reply carries the
// links of all languages, and GetCbsPrivacy() sorts them by language code.
std::string InstallUIMainWnd::GetPrivacyUrl(int32_t parentPid) {
    const int64_t timestamp = NowSeconds();
    const std::string query = content::PrivacyQuery(parentPid, timestamp);
    const std::string verify =
        content::RequestSignature(query, ServiceSettings::Get(service_keys::kContentSigningKey));
    BL_LOG << " TCP: " << query << "&verify=" << verify;
    return ContentHost() + "/api/v1/user_privacy_info?" + query + "&verify=" + verify;
}

// Fetches the links and stores them language by language. The window is used through a plain
// pointer until the end, so it must outlive this call.
void InstallUIMainWnd::GetCbsPrivacy(InstallUIMainWnd* window) {
    const std::optional<Json::Value> root =
        FetchContent(GetPrivacyUrl(window->config->MainPid), "tcp");
    if (!root) {
        return;
    }
    for (const content::PrivacyEntry& entry : content::PrivacyEntries(*root)) {
        std::wstring privacy;
        std::wstring terms;
        for (size_t j = 0; j < entry.urls.size(); ++j) {
            const content::PrivacyUrl& link = entry.urls[j];
            BL_LOG << " Get Cbs tcp3: " << j << ", " << link.field << ", " << link.url.size();
            // "tc" is the terms link and "p" the privacy link; other fields are passed over. An
            // empty link is reported as a usage event and leaves its string empty. When a field
            // comes twice, the later link that is not empty wins.
            if (link.field == "tc") {
                if (link.url.empty()) {
                    Send("Other", "FlowError", "DL005");
                } else {
                    terms = platform::Widen(link.url);
                }
            } else if (link.field == "p") {
                if (link.url.empty()) {
                    Send("Other", "FlowError", "DL004");
                } else {
                    privacy = platform::Widen(link.url);
                }
            }
        }
        // Called for each entry, even when one or both links are still empty.
        window->config->setPrivacyLinks(entry.langCode, privacy, terms);
    }
}

// Downloads the pictures one after another and stores each usable banner at once, but tells the
// window only when the whole set is there. Like the privacy thread, it needs the window to stay
// alive until it returns.
void InstallUIMainWnd::GetCbsBanner(InstallUIMainWnd* window) {
    const std::optional<Json::Value> root =
        FetchContent(GetBannerPicUrl(window->config->MainPid, window->languageIndex), "Ban");
    if (!root) {
        return;
    }
    const std::vector<content::BannerEntry> banners = content::BannerEntries(*root);
    const size_t count = banners.size();
    size_t loaded = 0;
    for (size_t i = 0; i < count; ++i) {
        const content::BannerEntry& banner = banners[i];
        BL_LOG << " Get Cbs Ban3: " << banner.bannerUrl.size() << ", " << i << "/" << count;
        if (banner.bannerUrl.empty()) {
            // A skipped entry still counts in `count`, so the ready message is not posted for this
            // list.
            continue;
        }
        const std::optional<std::string> fileName =
            content::BannerFileName(banner.sort, banner.bannerUrl);
        if (!fileName) {
            BL_LOG << " [Error]: banner " << i << " refused: its sort or picture name leaves "
                   << "the banner folder";
            continue;
        }
        std::wstring folder;
        std::wstring name;
        window->getPackageBaseDir(folder, name);
        const std::wstring path = PackageNaming::JoinPath(folder, platform::Widen(*fileName));
        // Only a failed download is tried again. A finished one leaves the loop at the break
        // below, whether or not its file turns out to be a picture.
        for (int attempt = 0; attempt < kPictureAttempts; ++attempt) {
            BL_LOG << " Get Cbs Ban4: " << i << "/" << count << ", " << attempt << "/3";
            // Each attempt gets a downloader of its own, so nothing carries over from the failed
            // one.
            CDownLoadImpl downloader(nullptr);
            std::string report;
            const int result = downloader.SuperDownloadFile(platform::Widen(banner.bannerUrl), path,
                                                            report, false, false);
            BL_LOG << " Get Cbs Ban5: " << result;
            // 1 is the one result taken as success here.
            if (result != 1) {
                continue;
            }
            // A finished download is not enough: the banner counts only when the image cache can
            // deliver the file as a picture.
            if (ui::ImageCache::Instance().Get(path) != nullptr) {
                ++loaded;
                BL_LOG << " Get Cbs Ban " << loaded << " Success";
                BannerInfo info;
                info.pictureUrl = platform::Widen(banner.bannerUrl);
                // Where a click on the banner leads: only a web page is kept.
                if (content::IsWebUrl(banner.jumpUrl)) {
                    info.jumpUrl = platform::Widen(banner.jumpUrl);
                }
                info.prompt = platform::Widen(banner.prompt);
                info.localPath = path;
                info.sort = banner.sort;
                // Stored under its sort number before the message below is posted, so the window
                // finds the data when the message arrives.
                window->config->setBannerInfo(banner.sort, info);
            } else {
                BL_LOG << " Get Cbs Ban " << loaded << " Fail";
            }
            break;
        }
    }
    // With 3 banners and 2 loaded pictures no message goes out, though the two are already stored.
    // The first test keeps an empty list, where 0 equals 0, from being announced.
    if (count > 0 && loaded == count) {
        window->postToWindow(WindowMessages::kBannerReady, 0);
    }
}

// Asks the kit service once, without the retries of FetchContent(), and hands the entries to
// acceptSubPrograms(). The request depends on a symbol taken from the running program's own file
// name, so renaming that file can change or prevent it.
void InstallUIMainWnd::GetSubProgramInfoThreadFunc(InstallUIMainWnd* window) {
    if (window->config->IsToolkit == 0) {
        BL_LOG << " GetSubProgramInfo is not toolkit";
        return;
    }
    BL_LOG << " GetSubProgramInfo start";
    const std::optional<std::string> symbol =
        content::ChannelSymbol(platform::ExecutableFileName());
    if (!symbol) {
        BL_LOG << " GetSubProgramInfo get separate fail";
        return;
    }
    // No symbol could be separated in the case above; here there is one but it is empty. Both end
    // without a request.
    if (symbol->empty()) {
        BL_LOG << " Symbol is empty";
        BL_LOG << " GetSubProgramInfo end";
        return;
    }
    BL_LOG << " GetSubProgramInfo get rnclid success";
    const std::string host =
        ServiceSettings::Get(window->config->inSpecialSiteList() ? service_keys::kKitServiceSpecial
                                                                 : service_keys::kKitService);
    // The package type follows the system: 2 when IsWow64() says yes, otherwise 1.
    const std::string url = host + "/kitDownloads?t=" + *symbol +
                            (FuntionImpl::IsWow64() ? "&package_type=2" : "&package_type=1");
    // The complete address is logged only when full logging is on.
    if (isFullLog()) {
        BL_LOG << " GetSubProgramInfo the get url is:" << url;
    }
    BL_LOG << " GetSubProgramInfo get from url";
    std::string reply;
    int code = 0;
    {
        // The inner block ends the HTTP object's life before the reply is parsed.
        CLibcurlTool http;
        code = http.httpGet(url, reply, true);
    }
    BL_LOG << " GetSubProgramInfo finish ret: " << code << ", reslength" << reply.size();
    if (code == 0 && !reply.empty()) {
        const content::KitReply kits = content::ParseKitReply(reply);
        BL_LOG << " GetSubProgramInfo parse: " << (kits.parsed ? 1 : 0) << ", " << kits.error;
        if (kits.parsed) {
            BL_LOG << " GetSubProgramInfo ret code: " << kits.status
                   << ", cnt:" << kits.entries.size();
            window->acceptSubPrograms(kits.entries);
        }
    }
    BL_LOG << " GetSubProgramInfo end";
}

// Turns the service's entries into catalogue entries in three steps: leave out those limited by
// country, refuse those whose names or addresses do not pass the checks, and convert the rest. One
// bad entry does not stop the others.
void InstallUIMainWnd::acceptSubPrograms(const std::vector<content::KitEntry>& entries) {
    // The list is published whole: the download thread starts on the first entry and must see
    // the count of all of them.
    std::vector<SubProgramCatalogue::Entry> accepted;
    for (const content::KitEntry& entry : entries) {
        // Entries without a limit skip both country tests, and so does every entry when
        // isSkipLimit() is on.
        if (!entry.countryLimit.empty() && !isSkipLimit()) {
            IsNotSupport(true);  // makes sure the country of the address is known
            const std::string country = platform::Narrow(getIpCountryCode());
            // The limit is searched as plain text: with "US,CA" and the country CA the entry is
            // left out. The test for an empty country is needed because an empty string is found
            // in any text, which would drop every limited entry.
            if (!country.empty() && entry.countryLimit.find(country) != std::string::npos) {
                continue;
            }
            // The region set in the system is tested as well, so a match of either the address or
            // the system leaves the entry out.
            const std::string region = platform::Narrow(config->GetSystemRegion());
            if (!region.empty() && entry.countryLimit.find(region) != std::string::npos) {
                continue;
            }
        }
        // The name has to be tested first in the condition below, because a later test reads its
        // value. An empty launch name is allowed; one that is present must be a plain file name.
        const std::optional<std::string> fileName =
            content::SubProgramFileName(entry.download, entry.version);
        // The package file and the install folder also go between quotation marks on the
        // sub-program installer's command line.
        if (!fileName || !content::IsRelativeFolder(entry.installDir) ||
            (!entry.launchName.empty() && !content::IsPlainName(entry.launchName)) ||
            !content::IsWebUrl(entry.download) ||
            !InstallFlow::QuotedArgument(platform::Widen(*fileName)) ||
            !InstallFlow::QuotedArgument(platform::Widen(entry.installDir))) {
            BL_LOG << " [Error]: sub-program " << entry.parentPid
                   << " refused: its URL, file name, version, install folder or launch name "
                   << "leaves its folder or has no safe place on a command line";
            continue;
        }
        // Its folder below the install folder, with this system's separator.
        std::string installDir = entry.installDir;
        // Done after the checks, which see the folder as the service sent it.
        std::replace(installDir.begin(), installDir.end(), '\\', '/');
        SubProgramInfo info;
        info.pid = entry.pid;
        info.parent_pid = entry.parentPid;
        info.download = platform::Widen(entry.download);
        info.file_size = platform::Widen(entry.fileSize);
        info.file_md5 = platform::Widen(entry.fileMd5);
        info.launch_name = platform::Widen(entry.launchName);
        info.install_dir = platform::Widen(installDir);
        // Pairs the information with the full path of the package file in the download folder.
        accepted.push_back(
            {info, PackageNaming::JoinPath(packageBaseDir, platform::Widen(*fileName))});
    }
    // Reached even when no entry passed; the catalogue then gets an empty list.
    subPrograms->append(accepted);
}
