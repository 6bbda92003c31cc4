// The plain GET of the statistics client's text services (service address, identity query,
// IP location, web-log records): browser-like request headers, no caching, 6-second connect and
// receive time-outs, only HTTP 200 counts. A whole request also ends after a time limit, so a
// server that trickles its reply cannot hold the caller (the usage sender's start) for ever.
#pragma once

#include <string>

namespace weblog {

// The longest a request may take from start to end.
inline constexpr long kInternetGetTimeLimitMs = 20000;

// Appends the body to `body` and returns 0 when the server answered 200; -1 for any other
// status, a failed transfer, a body over 1 MiB or a request that ran past `timeLimitMs`.
int InternetGet(const std::string& url, std::string& body,
                long timeLimitMs = kInternetGetTimeLimitMs);

}  // namespace weblog
