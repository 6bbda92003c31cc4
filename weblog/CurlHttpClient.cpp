/*
 * Sends a blocking POST through libcurl and keeps its reply for the thread that asked. Post builds
 * a new easy handle, copies the shared proxy and time-outs into it under lock_, runs the transfer
 * unlocked, then files status and body under the calling thread's id. The getters look up that
 * same id, so they must run on the thread that called Post. A failed Post is logged and leaves the
 * thread's earlier reply in place, so check its result before using the getters.
 */
#include "weblog/CurlHttpClient.h"

#include <curl/curl.h>

#include <memory>

#include "platform/CurlEasy.h"
#include "settings/ServiceSettings.h"
#include "weblog/ClientLog.h"

namespace {

// The services answer a few lines; a larger reply (or one that inflates beyond this: the
// callback sees decoded bytes) ends the transfer instead of filling memory.
constexpr size_t kMaxReplyBytes = 1024 * 1024;

// libcurl may call this many times per reply, so the limit is tested against the running total.
// With 1,048,000 bytes held, a chunk of 576 just fits the 1,048,576 limit, while one of 577 is
// refused whole.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    if (body->size() + size * count > kMaxReplyBytes) {
        return 0;  // ends the transfer with a write error
    }
    body->append(data, size * count);
    return size * count;
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The format must hold exactly one %d and its own newline, since the log adds none. Text beyond
// 159 characters is cut.
void logFailure(const char* format, CURLcode code) {
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<int>(code));
    weblog::AppendClientLog(line);
}

}  // namespace

// There is no way back to "no proxy set": even an empty string is from then on handed to
// MakeCurlEasy as a proxy value.
void CurlHttpClient::SetProxy(const std::string& proxy) {
    std::lock_guard<std::mutex> guard(lock_);
    proxy_ = proxy;
    hasProxy_ = true;
}

// A request that has already copied its time-outs keeps the old ones. To libcurl, a total of 0
// means no limit.
void CurlHttpClient::SetTimeouts(long connectSeconds, long totalSeconds) {
    std::lock_guard<std::mutex> guard(lock_);
    connectTimeout_ = connectSeconds;
    totalTimeout_ = totalSeconds;
}

int CurlHttpClient::Post(const std::string& url, const std::string& header,
                         const std::string& body) {
    const platform::CurlTrust trust(ServiceSettings::Get(service_keys::kCaBundle));
    std::string received;
    platform::CurlEasyHandle handle;
    CURLcode code = CURLE_OK;
    {
        // Handle creation reads the shared proxy and time-outs.
        std::lock_guard<std::mutex> guard(lock_);
        handle =
            platform::MakeCurlEasy(trust, hasProxy_ ? std::optional(proxy_) : std::nullopt, &code);
        if (code == CURLE_FAILED_INIT) {
            weblog::AppendClientLog("Failed to create CURL connection\n");
            return code;
        }
        CURL* h = handle.get();
        // A failure code from MakeCurlEasy skips both options, so all three causes share the one
        // report below.
        if (code == CURLE_OK) {
            // gzip alone: its output is bounded by the write callback like a plain reply.
            code = curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        }
        if (code == CURLE_OK) {
            // Keeps libcurl from using signals for time-outs, which is unsafe when several threads
            // make requests.
            code = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        }
        if (code != CURLE_OK) {
            logFailure("Failed to create CURL connection [%d]\n", code);
            return code;
        }
        if ((code = curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeout_)) != CURLE_OK) {
            logFailure("Failed to set connection time out [%d]\n", code);
            return code;
        }
        // The total includes connecting: with the defaults of 30 and 40, a connection that takes
        // 25 seconds leaves 15 for the rest.
        if ((code = curl_easy_setopt(h, CURLOPT_TIMEOUT, totalTimeout_)) != CURLE_OK) {
            logFailure("Failed to set time out [%d]\n", code);
            return code;
        }
    }
    // The lock is released by now, so a slow transfer does not hold up other threads' posts or
    // getters.
    CURL* h = handle.get();
    if ((code = curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody)) != CURLE_OK) {
        logFailure("Failed to set CURLOPT_WRITEFUNCTION [%d]\n", code);
        return code;
    }
    if ((code = curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L)) != CURLE_OK) {
        logFailure("Failed to CURLOPT_FOLLOWLOCATION [%d]\n", code);
        return code;
    }
    if ((code = curl_easy_setopt(h, CURLOPT_URL, url.c_str())) != CURLE_OK) {
        logFailure("Failed to set CURLOPT_URL [%d]\n", code);
        return code;
    }
    // libcurl keeps a pointer to this list rather than a copy, so it has to live until the
    // transfer ends.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, header.c_str()));
    if ((code = curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get())) != CURLE_OK) {
        logFailure("Failed to set CURLOPT_HTTPHEADER [%d]\n", code);
        return code;
    }
    if ((code = curl_easy_setopt(h, CURLOPT_POST, 1L)) != CURLE_OK) {
        logFailure("Failed to set CURLOPT_POST [%d]\n", code);
        return code;
    }
    // The explicit size lets a body with zero bytes go out whole. libcurl does not copy the data,
    // so body must stay unchanged until the transfer returns.
    code = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (code == CURLE_OK) {
        code = curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    if (code != CURLE_OK) {
        logFailure("Failed to set CURLOPT_POSTFIELDS [%d]\n", code);
        return code;
    }
    if ((code = curl_easy_setopt(h, CURLOPT_WRITEDATA, &received)) != CURLE_OK) {
        logFailure("Failed to set CURLOPT_WRITEDATA [%d]\n", code);
        return code;
    }
    if ((code = curl_easy_perform(h)) != CURLE_OK) {
        logFailure("Failed to perform request [%d]\n", code);
        return code;
    }
    // The HTTP status does not affect the result: a 500 reply also returns CURLE_OK, and callers
    // read the status through GetResponseCode.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    std::lock_guard<std::mutex> guard(lock_);
    Response& response = responses_[std::this_thread::get_id()];
    response.status = status;
    response.body = std::move(received);
    return CURLE_OK;
}

// Gives 0 when this thread has no completed post.
long CurlHttpClient::GetResponseCode() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = responses_.find(std::this_thread::get_id());
    return found == responses_.end() ? 0 : found->second.status;
}

// Returns a copy made under the lock, so a later Post cannot change it. Empty text can mean no
// reply yet or a reply without a body.
std::string CurlHttpClient::GetResponse() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = responses_.find(std::this_thread::get_id());
    return found == responses_.end() ? std::string() : found->second.body;
}
