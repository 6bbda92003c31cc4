// The proxy configuration of the user's session, from the environment variables that HTTP
// clients on this system honour (http_proxy, https_proxy, no_proxy, or their upper-case forms).
#pragma once

#include <string>

namespace platform {

struct ProxyConfig {
    std::string autoConfigUrl;  // a proxy auto-configuration script; never set by the environment
    // "host:port" when one proxy serves both schemes, else "http=...;https=..." with the schemes
    // that have one; empty when there is none.
    std::string proxy;
    std::string bypass;  // the no_proxy list
};

ProxyConfig ProxyConfigFromEnvironment();

}  // namespace platform
