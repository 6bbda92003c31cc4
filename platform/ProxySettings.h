// The proxy configuration of the user's session, from the environment variables that HTTP
// clients on this system honour: http_proxy, https_proxy or HTTPS_PROXY, no_proxy or NO_PROXY.
#pragma once

#include <string>

namespace platform {

struct ProxyConfig {
    std::string autoConfigUrl;  // a proxy auto-configuration script; never set by the environment
    // The proxy as given when one serves both schemes, else "http=...;https=..." naming only the
    // schemes that have one; empty when there is none.
    std::string proxy;
    std::string bypass;  // the no_proxy list
};

ProxyConfig ProxyConfigFromEnvironment();

}  // namespace platform
