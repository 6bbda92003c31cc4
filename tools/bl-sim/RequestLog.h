// The record of every request the simulator received, in arrival order, for tests to assert on
// (GET /_sim/requests). Bodies are kept up to a limit; their full size is always recorded.
#pragma once

#include <httplib.h>
#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

namespace blsim {

class RequestLog {
public:
    void record(const httplib::Request& request, const std::string& scheme);
    void clear();

    // The entries whose path starts with `pathPrefix` (all when it is empty), as a JSON array of
    // objects: seq, scheme, method, path, target, query, headers, remotePort, bodySize and body
    // (UTF-8 text) or bodyHex (anything else).
    Json::Value toJson(const std::string& pathPrefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<Json::Value> entries_;
    unsigned long long nextSeq_ = 1;
};

}  // namespace blsim
