#include "platform/ProxySettings.h"

#include <cstdlib>
#include <initializer_list>

namespace platform {
namespace {

// The first of the variables that is set and not empty.
std::string variable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

ProxyConfig ProxyConfigFromEnvironment() {
    ProxyConfig config;
    // HTTP_PROXY is not read: under CGI it carries the Proxy header of whoever sent the request.
    const std::string http = variable({"http_proxy"});
    const std::string https = variable({"https_proxy", "HTTPS_PROXY"});
    if (!http.empty() && http == https) {
        config.proxy = http;
    } else if (!http.empty() && !https.empty()) {
        config.proxy = "http=" + http + ";https=" + https;
    } else if (!http.empty()) {
        config.proxy = "http=" + http;
    } else if (!https.empty()) {
        config.proxy = "https=" + https;
    }
    config.bypass = variable({"no_proxy", "NO_PROXY"});
    return config;
}

}  // namespace platform
