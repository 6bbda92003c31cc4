// The one place where this program's libcurl handles get their transfer policy: every request,
// whoever makes it (the download engine, the statistics client, the text services), speaks http
// or https only, also after a redirect, and verifies the peer and its host name against the
// system's roots plus an optional PEM bundle of extra roots.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlTrust {
    explicit CurlTrust(std::string extraRoots = {}, std::string ca = {})
        : extraRootsFile(std::move(extraRoots)), caFile(std::move(ca)) {}

    // PEM file of extra roots added to the system's store; empty: the system's roots alone. A
    // missing or unreadable file adds nothing (verification stays on).
    std::string extraRootsFile;
    // A CA file that replaces the system's roots (the extra roots are still added); empty: none.
    std::string caFile;
};

// Initialises libcurl once per process; safe from any thread.
void CurlGlobalInit();

// Sets the policy on `handle`: protocols http and https for the request and its redirects, peer
// and host verification, the trust store of `trust`. The store of the system's roots is built
// once per extra-roots file and shared by every connection, and the system's bundle is read
// only when a chain needs it: parsing every root costs tens of milliseconds of CPU, more than a
// whole request on a fast link. Without `proxy` libcurl makes
// its own choice (the environment's http_proxy, https_proxy, no_proxy); an empty one means none.
// Returns the first failing libcurl result. A later curl_easy_reset drops the policy with every
// other option.
CURLcode ApplyCurlPolicy(CURL* handle, const CurlTrust& trust,
                         const std::optional<std::string>& proxy = {});

// A new easy handle with the policy applied; null when libcurl cannot make one or refuses an
// option (`failure`, when given, receives the libcurl result).
CurlEasyHandle MakeCurlEasy(const CurlTrust& trust, const std::optional<std::string>& proxy = {},
                            CURLcode* failure = nullptr);

}  // namespace platform
