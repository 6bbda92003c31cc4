#include "weblog/InternetGet.h"

#include <curl/curl.h>

#include <memory>

#include "platform/CurlEasy.h"
#include "settings/ServiceSettings.h"

namespace weblog {
namespace {

constexpr long kTimeoutMs = 6000;
constexpr size_t kChunkBytes = 16384;
// The text services answer a few lines; a larger reply is refused rather than kept in memory.
constexpr size_t kMaxBodyBytes = 1024 * 1024;

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    if (body->size() + size * count > kMaxBodyBytes) {
        return 0;  // ends the transfer with a write error
    }
    body->append(data, size * count);
    return size * count;
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

int InternetGet(const std::string& url, std::string& body, long timeLimitMs) {
    const platform::CurlEasyHandle handle =
        platform::MakeCurlEasy(platform::CurlTrust(ServiceSettings::Get(service_keys::kCaBundle)));
    if (!handle) {
        return -1;
    }
    CURL* h = handle.get();
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const char* line :
         {"Accept: */*", "Accept-Language: zh-cn",
          "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
          "1.1.4322)",
          "Pragma: no-cache", "Cache-Control: no-cache"}) {
        curl_slist* grown = curl_slist_append(headers.get(), line);
        if (!grown) {
            return -1;
        }
        headers.release();
        headers.reset(grown);
    }
    std::string received;
    // The proxy comes from the environment (http_proxy, https_proxy, no_proxy), which libcurl
    // reads by itself. A receive time-out is a stall of the given length; a reply that keeps
    // trickling in is ended by the overall limit.
    const bool configured =
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeLimitMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &received) == CURLE_OK;
    if (!configured || curl_easy_perform(h) != CURLE_OK) {
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        return -1;
    }
    body += received;
    return 0;
}

}  // namespace weblog
