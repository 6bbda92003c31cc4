#include "platform/ProxySettings.h"

#include <cstdlib>

namespace platform {
namespace {

std::string variable(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

ProxyConfig ProxyConfigFromEnvironment() {
    ProxyConfig config;
    // http_proxy only in lower case: the upper-case form can be set by a web server's client.
    const std::string http = variable("http_proxy", "http_proxy");
    const std::string https = variable("https_proxy", "HTTPS_PROXY");
    if (!http.empty() && http == https) {
        config.proxy = http;
    } else if (!http.empty() && !https.empty()) {
        config.proxy = "http=" + http + ";https=" + https;
    } else if (!http.empty()) {
        config.proxy = "http=" + http;
    } else if (!https.empty()) {
        config.proxy = "https=" + https;
    }
    config.bypass = variable("no_proxy", "NO_PROXY");
    return config;
}

}  // namespace platform
