// The HTTP client of the installer flow: one libcurl easy handle, used by one thread at a time.
// Four kinds of request: a GET that returns the body as text, a header probe that returns the
// raw header blocks of a URL and its redirect chain, a ranged download of one package segment,
// and a form POST. Results are libcurl result codes (0 is success); nothing is retried here.
//
// Every request speaks HTTP/1.1 only, follows redirects only to http and https addresses, and
// verifies the server's certificate and host name against the system's trust store plus the
// optional CA bundle of the service settings (CaBundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "src/engine/SegmentSink.h"

class CLibcurlTool {
public:
    // The most a text GET keeps: every text reply of the services is a few kilobytes.
    static constexpr size_t kMaxTextReplyBytes = 4 * 1024 * 1024;
    // The time limit of one ranged request; a run of segments is sized to stay well inside it.
    static constexpr long kSegmentRequestSeconds = 20;

    CLibcurlTool();
    ~CLibcurlTool();
    CLibcurlTool(const CLibcurlTool&) = delete;
    CLibcurlTool& operator=(const CLibcurlTool&) = delete;

    // A plain GET; `response` receives the body, also what arrived before a failure. A body
    // beyond kMaxTextReplyBytes is cut there and ends the transfer with error 23. With
    // logErrors a failure is passed to figureError.
    int httpGet(const std::string& url, std::string& response, bool logErrors);

    // Mode 1: the header blocks of every response of the redirect chain (no body); any other
    // mode: the body. At most to - from bytes of it go into `buffer` (no Range is sent).
    // responseCode receives the status of the last response, also after a failure.
    int httpGet(const std::string& url, int64_t from, int64_t to, int mode, std::string& buffer,
                long& responseCode);

    // The header probe: at most 2000 bytes of header text.
    int GetHeader(const std::string& url, std::string& buffer, long& responseCode);

    // The second probe, for servers that refuse HEAD: a GET of the first byte (Range 0-0) whose
    // header blocks go into `buffer` (at most 2000 bytes) and whose body is not kept; a body of
    // more than one byte ends the transfer (error 23) after the headers.
    int GetFirstByteHeader(const std::string& url, std::string& buffer, long& responseCode);

    // Header probes, ranged requests and connection warm-ups use the connections and TLS sessions
    // of `share` (a CURLSH*, may be null), which must outlive this tool. `connections` (when
    // above 0) is how many connections the share keeps open: every user of a share must give
    // the same, or a request that ends closes the oldest idle connection beyond its own limit.
    void setShare(void* share, long connections = 0) {
        share_ = share;
        shareConnections_ = connections;
    }

    // Opens a new connection to the server of `url` for a later request (never one that is
    // already open, which another warm-up may have opened), with HTTP's no-op "OPTIONS *": the
    // connection stays in the share, and the next request to that server finds it with its
    // handshake done. Whatever the server answers is dropped; it only matters that
    // the connection stays open. `giveUp` is asked while it waits (true ends the attempt). Returns
    // a libcurl result code.
    int warmConnection(const std::string& url, const std::function<bool()>& giveUp);

    // Fetches bytes from..to (inclusive) of `url` into `sink`: the body at its offsets, every
    // header line to HeaderCallback and then to the sink. `total` is the package length (the sink
    // checks it; it is not sent). Anything but 206 Partial Content for the range asked is refused
    // before a byte is written.
    int httpDownloadContent(const std::string& url, int64_t from, int64_t to, int64_t total,
                            SegmentSink* sink);
    // Wakes the ranged request that is running, if any, so that it asks its sink's abandoned()
    // at once instead of after its next byte or its wait's end. Any thread may call it.
    void wakeUp();
    // The address the last ranged request ended at, after its redirects (empty when unknown).
    const std::string& lastEffectiveUrl() const { return lastEffectiveUrl_; }
    // The HTTP status of the last ranged request's last response (0 when none came).
    int lastResponseStatus() const { return lastResponseStatus_; }
    // How long the last ranged request waited for its first byte (connection set-up and one
    // round trip included), in seconds; 0 before the first.
    double lastFirstByteSeconds() const { return lastFirstByteSeconds_; }

    // An application/x-www-form-urlencoded POST on a handle of its own; `response` receives the
    // reply body (a reply beyond kMaxTextReplyBytes ends the transfer with error 23). With a caPath
    // the server is verified against that CA file (plus CaBundle) instead of the system store.
    int HttpPost(const std::string& url, const std::string& body, std::string& response,
                 const char* caPath);

    // Writes the log line of a libcurl result code; returns 1 whatever the code.
    static int figureError(int code);
    // That line's text.
    static std::string figureErrorText(int code);

    // A tool whose easy handle could not be created: every request logs and returns 2.
    static CLibcurlTool WithoutHandleForTesting();

private:
    struct NoHandle {};
    explicit CLibcurlTool(NoHandle);
    CLibcurlTool(CLibcurlTool&& other) noexcept;
    // CURLOPT_MAXCONNECTS of requests on the share.
    long maxConnects() const;
    // Runs the transfer set up on the easy handle through this tool's multi handle, so that
    // wakeUp() can interrupt its waits; ends it early when the sink abandons it (error 42).
    int performRanged(SegmentSink* sink);

    void* handle_ = nullptr;  // CURL*
    void* share_ = nullptr;   // CURLSH*
    long shareConnections_ = 0;
    double lastFirstByteSeconds_ = 0;
    int lastResponseStatus_ = 0;
    std::string lastEffectiveUrl_;
    // The multi handle of ranged requests (CURLM*), made by the first of them; wakeUp() reaches
    // it from other threads under the lock.
    std::mutex multiLock_;
    void* multi_ = nullptr;
};

// Header lines of segment downloads (libcurl's header callback signature): hands the line to the
// sink, whose check decides (0 makes libcurl abort with error 23).
size_t HeaderCallback(char* line, size_t size, size_t count, SegmentSink* sink);
