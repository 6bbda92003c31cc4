// The plain GET of the statistics client's text services (service address, identity query,
// IP location, web-log records): browser-like request headers, no caching, 6-second connect and
// receive time-outs, only HTTP 200 counts.
#pragma once

#include <string>

namespace weblog {

// Appends the body to `body` and returns 0 when the server answered 200; -1 for any other
// status, a failed transfer or a body over 1 MiB.
int InternetGet(const std::string& url, std::string& body);

}  // namespace weblog
