/*
 * Runs the HTTP requests of the download through libcurl: text and header GETs, a one-byte probe,
 * a connection warm-up, a ranged GET and a POST. The methods working on the object's own easy
 * handle reset it, chain their options through OptionSetter and then perform, so one thread at a
 * time may use them; wakeUp() alone is meant for another thread. A ranged GET goes from
 * httpDownloadContent through performRanged to the two segment callbacks, where the headers must
 * prove the range before a body byte reaches the sink. Results are CURLcode values, and HTTP
 * statuses are reported apart from them.
 */
#include "src/engine/CLibcurlTool.h"

#include <curl/curl.h>

#include <cstdio>
#include <string_view>

#include "platform/CurlEasy.h"
#include "platform/Log.h"
#include "settings/ServiceSettings.h"
#include "src/engine/ResponseHeaders.h"

namespace {

// A complete header line, name included, because it goes into a CURLOPT_HTTPHEADER list and not
// into CURLOPT_USERAGENT.
constexpr const char* kSegmentUserAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/62.0.3202.75 Safari/537.36";
// A sixth redirect in one request fails it with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 5;
// Bounds what a header probe keeps, counted over all header blocks, those of redirects included.
constexpr int64_t kHeaderProbeBytes = 2000;

// Text-stream write callback of the text GET: keeps up to the bound, then ends the transfer.
size_t AppendToText(char* data, size_t size, size_t count, void* text) {
    auto* body = static_cast<std::string*>(text);
    const size_t bytes = size * count;
    // The subtraction cannot wrap: each call appends at most the room left, so the text never
    // grows past the bound.
    const size_t room = CLibcurlTool::kMaxTextReplyBytes - body->size();
    body->append(data, std::min(bytes, room));
    // Returning a count other than the one offered makes libcurl stop with CURLE_WRITE_ERROR. With
    // 10 bytes of room and 16 offered, 10 are kept and 0 is returned.
    return bytes <= room ? bytes : 0;
}

// Header-probe stream: keeps no more than the caller will copy, but takes every byte so that
// the transfer itself is not cut short.
struct BoundedText {
    // Holds at most `limit` bytes; with a limit of 0 nothing is kept and the transfer still runs
    // to its end.
    std::string text;
    size_t limit = 0;
};
size_t AppendBounded(char* data, size_t size, size_t count, void* target) {
    auto* bounded = static_cast<BoundedText*>(target);
    size_t bytes = size * count;
    // Tested first so that the unsigned subtraction below stays positive. With a limit of 2000 and
    // 1990 bytes held, a 50-byte line adds its first 10 bytes.
    if (bounded->text.size() < bounded->limit) {
        bounded->text.append(data, std::min(bytes, bounded->limit - bounded->text.size()));
    }
    return bytes;
}

// Body of the first-byte probe: one byte is all that was asked for.
size_t AcceptOneByte(char*, size_t size, size_t count, void* received) {
    auto* total = static_cast<size_t*>(received);
    *total += size * count;
    // A server that ignores the range and sends the whole file is cut off here: a first piece of
    // 16384 bytes gives a total above 1, so the transfer ends with CURLE_WRITE_ERROR instead of
    // fetching the package.
    return *total <= 1 ? size * count : 0;
}

// Body of a connection warm-up: nothing is kept, and a long answer is not worth waiting for.
size_t DropSmallBody(char*, size_t size, size_t count, void* received) {
    // The total counts over the whole answer, not per call. Going past it ends the transfer with
    // an error, and libcurl then closes the connection instead of keeping it for reuse.
    constexpr size_t kMostWorthReading = 64 * 1024;
    auto* total = static_cast<size_t*>(received);
    *total += size * count;
    return *total <= kMostWorthReading ? size * count : 0;
}

// Progress callback: a result other than 0 makes libcurl end the transfer with
// CURLE_ABORTED_BY_CALLBACK. The pointer must lead to a std::function that holds a callable, since
// it is called without a check.
int AskToGiveUp(void* giveUp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<const std::function<bool()>*>(giveUp))() ? 1 : 0;
}

// HttpPost's string-append callback: no data or no target aborts the transfer.
size_t AppendToResponse(char* data, size_t size, size_t count, void* response) {
    if (data == nullptr || size * count == 0 || response == nullptr) {
        // Can never equal the count offered, so libcurl takes it as a failed write.
        return static_cast<size_t>(-1);
    }
    auto* text = static_cast<std::string*>(response);
    // Text already in the caller's string counts towards the bound. Unlike in AppendToText, a
    // piece that does not fit is dropped whole.
    if (text->size() + size * count > CLibcurlTool::kMaxTextReplyBytes) {
        return 0;  // a reply beyond the bound ends the transfer
    }
    text->append(data, size * count);
    return size * count;
}

// What every request sets whatever its kind: HTTP/1.1 and the program's transfer policy (http
// and https only, also for redirects; certificate and host verification against the system's
// roots and the CaBundle setting, or against `caFile` and the bundle when a caller gives one).
CURLcode SetCommonOptions(CURL* curl, const char* caFile) {
    CURLcode code = platform::ApplyCurlPolicy(
        curl, platform::CurlTrust(ServiceSettings::Get(service_keys::kCaBundle),
                                  caFile != nullptr ? caFile : ""));
    // Set only after the policy was accepted. A policy that could not be applied comes back as the
    // error, and OptionSetter's callers then send no request.
    if (code == CURLE_OK)
        code =
            curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return code;
}

// Sets options in order; the first failure stops the chain and is kept.
class OptionSetter {
public:
    // The common options go in first, so this must be built after curl_easy_reset, which would
    // wipe them.
    explicit OptionSetter(CURL* curl, const char* caFile = nullptr)
        : curl_(curl), code_(SetCommonOptions(curl, caFile)) {}
    // curl_easy_setopt is variadic and converts nothing, so T must be exactly the type libcurl
    // reads for the option. That is why numbers are written 1L and a size is cast to curl_off_t.
    template <typename T>
    OptionSetter& operator()(CURLoption option, T value) {
        if (code_ == CURLE_OK)
            code_ = curl_easy_setopt(curl_, option, value);
        return *this;
    }
    // CURLE_OK when each option was accepted, otherwise the first error. Callers check it before
    // they perform.
    int code() const { return code_; }

private:
    CURL* curl_;
    CURLcode code_;
};

// Cuts at the first CR or LF so that a logged header stays on one line; without either,
// find_first_of gives npos and the whole line is kept.
std::string WithoutLineEnd(std::string_view line) {
    return std::string(line.substr(0, line.find_first_of("\r\n")));
}

// A line of a segment request: through the sink, which summarises repeats.
void LogSegmentLine(SegmentSink* sink, const std::string& line) {
    if (sink != nullptr) {
        sink->logSegmentLine(line);
    } else {
        BL_LOG << line;
    }
}

// State of one segment response: the status of the header block being read, whether it carries
// a Location, whether its Content-Range starts where the request asked, and the offset of the
// next body byte. Wraps HeaderCallback for httpDownloadContent.
struct SegmentResponse {
    // May be null: headers are then still checked, but the body callback refuses the first bytes.
    SegmentSink* sink = nullptr;
    // The first byte asked for. It stays fixed during the request, while `next` moves on with the
    // body.
    int64_t from = 0;
    int64_t next = 0;  // offset in the remote file of the next body byte
    long status = 0;
    bool location = false;
    bool rangeMatches = false;
};

size_t SegmentHeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<SegmentResponse*>(user);
    std::string_view line(data, size * count);
    if (int status = ResponseHeaders::Status(line); status != 0) {
        // A status line opens a new header block, as after a 100 or a redirect. What the earlier
        // block said is cleared, or a redirect's Location could vouch for the final answer.
        response->status = status;
        response->location = false;
        response->rangeMatches = false;
    } else if (ResponseHeaders::Value(line, "Location")) {
        response->location = true;
    } else if (auto value = ResponseHeaders::Value(line, "Content-Range")) {
        // Bytes of another range written at this segment's offset would corrupt the package.
        const auto range = ResponseHeaders::ParseContentRange(*value);
        // Only the start is compared. Asked from 1048576, an answer "bytes 0-1048575/5000000"
        // gives first = 0 and does not match; an unreadable value does not match either.
        response->rangeMatches = range && range->first == response->from;
        // Returning 0 from a header callback ends the transfer before body bytes arrive. Other
        // statuses are left to the check at the end of the block.
        if (response->status == 206 && !response->rangeMatches) {
            LogSegmentLine(response->sink, " HeaderCallback error4: asked from " +
                                               std::to_string(response->from) + ", got " +
                                               WithoutLineEnd(line));
            return 0;
        }
    } else if (line == "\r\n" || line == "\n") {
        // End of a header block: only an interim answer, a redirect that will be followed, or
        // the partial content asked for may go on; anything else would write the wrong bytes.
        bool interim = response->status >= 100 && response->status < 200;
        bool redirect = response->status >= 300 && response->status < 400 && response->location;
        // A 200 stops here because its body would start at byte 0 of the file. A 206 with no
        // Content-Range stops too, since rangeMatches is still false. A 302 goes on only if it had
        // a Location.
        if (!interim && !redirect && (response->status != 206 || !response->rangeMatches)) {
            LogSegmentLine(response->sink,
                           " HeaderCallback error3: status " + std::to_string(response->status) +
                               (response->status == 206 ? " without the range asked for"
                                                        : " is not a partial answer"));
            return 0;
        }
    }
    // Lines that passed these checks still go to the sink, which can refuse them and so end the
    // request.
    return HeaderCallback(data, size, count, response->sink);
}

// Body of a segment response: to the sink at its offset in the remote file.
size_t SegmentBodyCallback(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<SegmentResponse*>(user);
    const size_t bytes = size * count;
    if (response->sink == nullptr) {
        return 0;
    }
    // The sink may take fewer bytes than offered. The offset moves on by what it took, and the
    // smaller count makes libcurl end with CURLE_WRITE_ERROR.
    const size_t taken = response->sink->writeAt(response->next, data, bytes);
    response->next += static_cast<int64_t>(taken);
    return taken;
}

}  // namespace

CLibcurlTool::CLibcurlTool() {
    // Must come before curl_easy_init. A handle that could not be made stays null, and each
    // request on it then returns CURLE_FAILED_INIT.
    platform::CurlGlobalInit();
    handle_ = curl_easy_init();
}

// Skips the global set-up and curl_easy_init, for an object whose requests are to take the
// CURLE_FAILED_INIT branch.
CLibcurlTool::CLibcurlTool(NoHandle) {}

// Only the easy handle moves. It is cleared in `other` so that it is cleaned up once; a multi
// handle `other` has made stays there and is freed there.
CLibcurlTool::CLibcurlTool(CLibcurlTool&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

CLibcurlTool CLibcurlTool::WithoutHandleForTesting() {
    return CLibcurlTool(NoHandle{});
}

// The easy handle can go first because performRanged takes it out of the multi handle before it
// returns.
CLibcurlTool::~CLibcurlTool() {
    if (handle_ != nullptr)
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    if (multi_ != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Ends the wait in performRanged from another thread, which curl_multi_wakeup allows. The sink
// must report abandoned() before this call, or the loop finds nothing changed and waits again.
// Before the first ranged request there is no multi handle and nothing happens.
void CLibcurlTool::wakeUp() {
    std::lock_guard<std::mutex> guard(multiLock_);
    if (multi_ != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Performs the prepared easy handle through a multi handle, because the wait of a multi handle can
// be interrupted and that of curl_easy_perform cannot. Returns the CURLcode of the transfer.
int CLibcurlTool::performRanged(SegmentSink* sink) {
    auto* curl = static_cast<CURL*>(handle_);
    CURLM* multi = nullptr;
    {
        // The lock covers only the creation and reading of the pointer, so wakeUp() is not held up
        // while the transfer runs.
        std::lock_guard<std::mutex> guard(multiLock_);
        // Made once and kept for later requests, since a multi handle holds the connections of its
        // transfers when no share holds them.
        if (multi_ == nullptr)
            multi_ = curl_multi_init();
        multi = static_cast<CURLM*>(multi_);
    }
    // Without a usable multi handle the request still runs, but wakeUp() and abandoned() cannot
    // end it, only its time limit or a callback.
    if (multi == nullptr || curl_multi_add_handle(multi, curl) != CURLM_OK)
        return curl_easy_perform(curl);
    int code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            // The queue is read to its end. The result is taken from the message because
            // curl_multi_perform itself reports only errors of the multi handle.
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                code = message->data.result;
                done = true;
            }
        }
        // Tested before abandoned(), so a transfer that finished in this pass keeps its real
        // result even if it was given up at the same moment.
        if (done)
            break;
        if (sink != nullptr && sink->abandoned()) {
            // Removing an unfinished transfer closes its connection: a stalled one is not kept.
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // At most a second per wait, like libcurl's own loop; wakeUp() ends it at once.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Runs on each way out of the loop. The easy handle must be free again before it is added for
    // the next request or cleaned up.
    curl_multi_remove_handle(multi, curl);
    return code;
}

// GET of a short text within 5 seconds in all, redirects included. `response` is replaced even on
// failure, by whatever had arrived. An HTTP error status is not a failure here: its page comes
// back as the text with CURLE_OK.
int CLibcurlTool::httpGet(const std::string& url, std::string& response, bool logErrors) {
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        BL_LOG << " curl easy init fail !!!";
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl);
    std::string text;
    int code =
        OptionSetter(curl)(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_NOBODY, 0L)(
            CURLOPT_HEADER, 0L)(CURLOPT_FOLLOWLOCATION, 1L)(CURLOPT_MAXREDIRS, kMaxRedirects)(
            CURLOPT_TIMEOUT, 5L)(CURLOPT_WRITEFUNCTION, AppendToText)(CURLOPT_WRITEDATA, &text)
            .code();
    if (code == CURLE_OK)
        code = curl_easy_perform(curl);
    response = std::move(text);
    if (code != CURLE_OK && logErrors)
        figureError(code);
    return code;
}

// GET that keeps the first bytes of the answer, or with mode 1 a HEAD whose headers arrive as the
// text. A 404 returns CURLE_OK with responseCode 404, so callers need both values. If the handle
// or an option fails, `buffer` and `responseCode` stay untouched.
int CLibcurlTool::httpGet(const std::string& url, int64_t from, int64_t to, int mode,
                          std::string& buffer, long& responseCode) {
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        BL_LOG << " curl easy init fail !!!";
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl);
    BoundedText stream;
    // The two offsets serve only to bound what is kept: 0 and 2000 keep 2000 bytes, and equal or
    // reversed offsets keep none. No Range header is sent.
    stream.limit = to > from ? static_cast<size_t>(to - from) : 0;
    // NOBODY asks for headers alone, and HEADER sends them to the write callback; both are needed
    // for the headers to land in `stream`.
    long headersOnly = mode == 1 ? 1L : 0L;
    int code =
        OptionSetter(curl)(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(
            CURLOPT_NOBODY, headersOnly)(CURLOPT_HEADER, headersOnly)(CURLOPT_FOLLOWLOCATION, 1L)(
            CURLOPT_MAXREDIRS, kMaxRedirects)(CURLOPT_CONNECTTIMEOUT, 5L)(CURLOPT_TIMEOUT, 20L)(
            CURLOPT_WRITEFUNCTION, AppendBounded)(CURLOPT_WRITEDATA, &stream)(
            CURLOPT_SHARE, static_cast<CURLSH*>(share_))(CURLOPT_MAXCONNECTS, maxConnects())
            .code();
    if (code != CURLE_OK) {
        figureError(code);
        return code;
    }
    code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        figureError(code);
    // Moved out even after a failed transfer, so headers that came before the error are still
    // there to read.
    buffer = std::move(stream.text);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    responseCode = status;
    return code;
}

int CLibcurlTool::GetHeader(const std::string& url, std::string& buffer, long& responseCode) {
    return httpGet(url, 0, kHeaderProbeBytes, 1, buffer, responseCode);
}

// Asks for one byte with GET and collects the headers. If the server sends more, the code is
// CURLE_WRITE_ERROR, yet `buffer` and `responseCode` are filled, since the headers came before the
// body was cut off.
int CLibcurlTool::GetFirstByteHeader(const std::string& url, std::string& buffer,
                                     long& responseCode) {
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        BL_LOG << " curl easy init fail !!!";
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl);
    BoundedText headers;
    headers.limit = static_cast<size_t>(kHeaderProbeBytes);
    size_t bodyBytes = 0;
    int code = OptionSetter(curl)(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(
                   CURLOPT_FOLLOWLOCATION, 1L)(CURLOPT_MAXREDIRS, kMaxRedirects)(
                   CURLOPT_CONNECTTIMEOUT, 5L)(CURLOPT_TIMEOUT, 20L)(CURLOPT_RANGE, "0-0")(
                   CURLOPT_HEADERFUNCTION, AppendBounded)(CURLOPT_HEADERDATA, &headers)(
                   CURLOPT_WRITEFUNCTION, AcceptOneByte)(CURLOPT_WRITEDATA, &bodyBytes)(
                   CURLOPT_SHARE, static_cast<CURLSH*>(share_))(CURLOPT_MAXCONNECTS, maxConnects())
                   .code();
    if (code == CURLE_OK)
        code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        figureError(code);
    buffer = std::move(headers.text);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    responseCode = status;
    return code;
}

// The number of idle connections libcurl may keep. A shared cache needs room for those of all its
// users: 12 gives 12, while 0 falls back to 5.
long CLibcurlTool::maxConnects() const {
    constexpr long kLibcurlDefault = 5;
    return shareConnections_ > 0 ? shareConnections_ : kLibcurlDefault;
}

// Opens a connection and leaves it in the cache for a later request. The HTTP status is not looked
// at, since any complete answer shows the connection works. Failures are returned without a log
// line.
int CLibcurlTool::warmConnection(const std::string& url, const std::function<bool()>& giveUp) {
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl);
    size_t bodyBytes = 0;
    // FRESH_CONNECT forces a new connection even when an idle one could be reused; otherwise
    // repeated warm-ups might add none. NOPROGRESS must be 0, or libcurl never calls AskToGiveUp.
    int code = OptionSetter(curl)(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(
                   CURLOPT_CUSTOMREQUEST, "OPTIONS")(CURLOPT_REQUEST_TARGET, "*")(
                   CURLOPT_FRESH_CONNECT, 1L)(CURLOPT_CONNECTTIMEOUT, 3L)(CURLOPT_TIMEOUT, 5L)(
                   CURLOPT_WRITEFUNCTION, DropSmallBody)(CURLOPT_WRITEDATA, &bodyBytes)(
                   CURLOPT_NOPROGRESS, 0L)(CURLOPT_XFERINFOFUNCTION, AskToGiveUp)(
                   CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&giveUp))(
                   CURLOPT_SHARE, static_cast<CURLSH*>(share_))(CURLOPT_MAXCONNECTS, maxConnects())
                   .code();
    if (code == CURLE_OK)
        code = curl_easy_perform(curl);
    // The options point at the local byte count and the caller's giveUp, which must not be left in
    // the handle. The reset keeps live connections, so the warmed one stays.
    curl_easy_reset(curl);
    return code;
}

// Fetches bytes `from` to `to`, both included, into the sink. The order matters: the transfer
// ends, the sink finishes, the results are read from the handle, and only then is the handle
// reset.
int CLibcurlTool::httpDownloadContent(const std::string& url, int64_t from, int64_t to,
                                      int64_t /*total*/, SegmentSink* sink) {
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        BL_LOG << " curl easy init fail !!!";
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl);
    // HTTP ranges include both ends: 0 and 1048575 ask for 1048576 bytes, while the log line shows
    // the difference, 1048575.
    std::string range = std::to_string(from) + "-" + std::to_string(to);
    LogSegmentLine(sink, " Request Range: (" +
                             std::to_string(sink != nullptr ? sink->segmentId() : 0) + ", " +
                             std::to_string(to - from) + ") " + range);
    curl_slist* headers = curl_slist_append(nullptr, kSegmentUserAgent);
    SegmentResponse response;
    response.sink = sink;
    response.from = from;
    response.next = from;
    int code = OptionSetter(curl)(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(
                   CURLOPT_FOLLOWLOCATION, 1L)(CURLOPT_MAXREDIRS, kMaxRedirects)(
                   CURLOPT_CONNECTTIMEOUT, 3L)(CURLOPT_TIMEOUT, kSegmentRequestSeconds)(
                   CURLOPT_HTTPHEADER, headers)(CURLOPT_RANGE, range.c_str())(
                   CURLOPT_WRITEFUNCTION, SegmentBodyCallback)(CURLOPT_WRITEDATA, &response)(
                   CURLOPT_HEADERFUNCTION, SegmentHeaderCallback)(CURLOPT_HEADERDATA, &response)(
                   CURLOPT_SHARE, static_cast<CURLSH*>(share_))(CURLOPT_MAXCONNECTS, maxConnects())
                   .code();
    if (code == CURLE_OK)
        code = performRanged(sink);
    // Called whatever the result, even when an option failed and nothing was sent, and before the
    // sink is asked how the request ended.
    if (sink != nullptr)
        sink->finishRequest();
    // A request the sink ended itself also shows up as an error code. It is only kept out of the
    // log; the caller still gets the code.
    const bool plannedEnd =
        sink != nullptr && ((code == CURLE_WRITE_ERROR && sink->endedTheRequest()) ||
                            (code == CURLE_ABORTED_BY_CALLBACK && sink->abandoned()));
    if (code != CURLE_OK && !plannedEnd)
        LogSegmentLine(sink, figureErrorText(code));
    // The status of the last header block read, or 0 when no status line came.
    lastResponseStatus_ = static_cast<int>(response.status);
    curl_off_t firstByte = 0;
    // Given in microseconds: 250000 becomes 0.25 seconds. When no byte arrived, the value of an
    // earlier request stays.
    if (curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByte) == CURLE_OK &&
        firstByte > 0) {
        lastFirstByteSeconds_ = static_cast<double>(firstByte) / 1e6;
    }
    char* effective = nullptr;
    // The address after redirects. The text belongs to the handle, so it is copied before the
    // reset.
    lastEffectiveUrl_ = curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                                effective != nullptr
                            ? effective
                            : "";
    // The list must outlive the transfer; the reset drops the handle's pointer to it.
    curl_easy_reset(curl);
    curl_slist_free_all(headers);
    return code;
}

// Uses a handle of its own, so it neither disturbs nor reuses the object's handle and connections.
// The answer is appended to `response`, which is not cleared first and may hold a part of it after
// a failure.
int CLibcurlTool::HttpPost(const std::string& url, const std::string& body, std::string& response,
                           const char* caPath) {
    platform::CurlGlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        BL_LOG << " curl easy init fail !!!";
        return CURLE_FAILED_INIT;
    }
    OptionSetter options(curl, caPath);
    // libcurl does not copy POSTFIELDS, so `body` must live until the transfer ends. The explicit
    // size lets it contain zero bytes.
    options(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_CONNECTTIMEOUT, 8L)(
        CURLOPT_TIMEOUT, 10L)(CURLOPT_POST, 1L)(CURLOPT_POSTFIELDSIZE_LARGE,
                                                static_cast<curl_off_t>(body.size()))(
        CURLOPT_POSTFIELDS, body.c_str())(CURLOPT_WRITEFUNCTION, AppendToResponse)(
        CURLOPT_WRITEDATA, &response);
    int code = options.code();
    if (code == CURLE_OK)
        code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        figureError(code);
    curl_easy_cleanup(curl);
    return code;
}

// Returns 1 whatever the code, so callers keep their own code as the result.
int CLibcurlTool::figureError(int code) {
    BL_LOG << figureErrorText(code);
    return 1;
}

// The cases are CURLcode values by number. A number without a case, such as 35, gives " Curl Else
// Error: 35". Each text starts with a space, as the other log lines here do.
std::string CLibcurlTool::figureErrorText(int code) {
    const char* text = nullptr;
    switch (code) {
        case 1:
            text = " ProtoControl Unsupport!";
            break;
        case 2:
            text = " Init Failed!";
            break;
        case 3:
            text = " Curl RemotePath Error";
            break;
        case 4:
            text = " libcurl InitFailed，Please Try again!";
            break;
        case 5:
            text = " Cannt resovlve proxy!";
            break;
        case 6:
            text = " cannt resovlve server!";
            break;
        case 7:
            text = " Curl Connect Server Error";
            break;
        case 8:
            text = " FTP服务器非法回复";
            break;
        case 9:
            text = " Acess Denied!";
            break;
        case 10:
            text = " FTP连接失败";
            break;
        case 11:
            text = " FTP服务器未知回复";
            break;
        case 12:
            text = " FTP连接超时";
            break;
        case 13:
            text = " Curl unknow error!";
            break;
        case 14:
            text = " Curl unknow error!";
            break;
        case 15:
            text = " 内部故障";
            break;
        case 16:
            text = " HTTP2错误";
            break;
        case 17:
            text = " FTP获取传输类型失败";
            break;
        case 18:
            text = " 服务器返回文件大小非法";
            break;
        case 22:
            text = " HTTP请求错误";
            break;
        case 23:
            text = " 接收数据错误";
            break;
        case 25:
            text = " 上传数据错误";
            break;
        case 26:
            text = " 本地文件读取错误";
            break;
        case 27:
            text = " 内存不足";
            break;
        case 28:
            text = " Curl Time out";
            break;
        case 30:
            text = " FTP端口失败";
            break;
        case 33:
            text = " 请求的数据范围错误";
            break;
        default:
            break;
    }
    return text != nullptr ? std::string(text) : " Curl Else Error: " + std::to_string(code);
}

// Without a sink each header line is accepted. A refusal returns 0, which libcurl treats as a
// write error that ends the request.
size_t HeaderCallback(char* data, size_t size, size_t count, SegmentSink* sink) {
    const size_t accepted = size * count;
    if (sink == nullptr) {
        return accepted;
    }
    return sink->acceptHeader(std::string_view(data, accepted)) ? accepted : 0;
}
