// The connections, TLS sessions and name lookups that the workers of one download share: a
// segment request reuses whichever worker's kept-alive connection to the host is free, and a new
// connection resumes an earlier TLS session instead of a full handshake.
#pragma once

#include <array>
#include <mutex>

class CurlShare {
public:
    CurlShare();
    ~CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    // The CURLSH* to set as CURLOPT_SHARE; null when libcurl could not create it (each handle
    // then keeps its own connections).
    void* handle() const { return handle_; }

private:
    struct Callbacks;  // libcurl's lock and unlock functions
    friend struct Callbacks;

    void* handle_ = nullptr;
    // One lock per kind of shared data (libcurl's curl_lock_data values).
    std::array<std::mutex, 8> locks_;
};
