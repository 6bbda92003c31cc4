// A thin client over libcurl for the JSON posts of the statistics client. One client may be
// used by several threads at once: each request has its own easy handle and the last response
// is kept per calling thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

class CurlHttpClient {
public:
    CurlHttpClient() = default;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // The proxy of every later request ("host:port" or a proxy URL).
    void SetProxy(const std::string& proxy);

    // POSTs `body` with the one header line `header`. Returns the libcurl result (0 success);
    // the body and status of the reply are kept for the calling thread.
    int Post(const std::string& url, const std::string& header, const std::string& body);

    long GetResponseCode() const;
    std::string GetResponse() const;

    // Bounds of every request; tests shorten them.
    void SetTimeouts(long connectSeconds, long totalSeconds);

private:
    struct Response {
        long status = 0;
        std::string body;
    };

    mutable std::mutex lock_;
    std::string proxy_;
    bool hasProxy_ = false;
    long connectTimeout_ = 30;
    long totalTimeout_ = 40;
    std::map<std::thread::id, Response> responses_;
};
