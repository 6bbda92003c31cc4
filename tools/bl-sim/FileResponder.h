// Answers a request with a body that is streamed, never loaded whole (packages of several GiB),
// honouring a single Range and playing the faults of a FaultPlan: status codes, wrong
// Content-Range totals, ignored ranges, dropped connections, stalls and slow links.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "tools/bl-sim/FaultPlan.h"
#include "tools/bl-sim/ServiceRegistry.h"

namespace blsim {

class FileResponder {
public:
    // Reads up to `size` bytes at `offset`; returns the count, 0 at the end, -1 on failure.
    using Reader = std::function<long long(char* buffer, size_t size, long long offset)>;

    // Serves the regular file at `path`; 404 when it is missing or not a regular file.
    static void ServeFile(SimContext& context, const httplib::Request& request,
                          httplib::Response& response, const std::string& path,
                          const FaultPlan& plan, const std::string& contentType);

    // Serves `size` bytes produced by `reader` the same way.
    static void Serve(SimContext& context, const httplib::Request& request,
                      httplib::Response& response, long long size, Reader reader,
                      const FaultPlan& plan, const std::string& contentType);
};

}  // namespace blsim
