// TLS trust of the statistics client's requests: peer and host name are always verified,
// against the system store plus the extra roots of the CaBundle setting.
#pragma once

#include <curl/curl.h>

#include <string>

namespace weblog {

class TlsTrust {
public:
    // Reads the CaBundle setting; the object must outlive every perform of the handles it is
    // applied to.
    TlsTrust();

    // Sets verification on `handle`, adds the bundle's roots to its store and limits the
    // request and its redirects to http and https. Returns the first failing libcurl result.
    CURLcode Apply(CURL* handle) const;

private:
    std::string bundlePath_;
};

}  // namespace weblog
