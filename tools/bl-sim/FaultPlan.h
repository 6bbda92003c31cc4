// The faults one request asks for. They come from a path prefix "/fault/<k=v,k=v>/..." or from
// query parameters "sim_<k>=v" (the query wins), so a single simulator serves a whole test run
// with every request choosing its own misbehaviour.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>

namespace blsim {

struct FaultPlan {
    int status = 0;             // status=CODE: answer with this status and a short text
    long long dropAfter = -1;   // drop=N: close the connection after N body bytes
    long long stallMs = 0;      // stall=MS: pause the body this long ...
    long long stallAt = 0;      // stall_at=N: ... after N body bytes (default 0)
    long long total = -1;       // total=N: report N as the Content-Range total
    bool ignoreRange = false;   // ignore_range=1: answer 200 with the whole file
    long long rate = 0;         // rate=BYTES: at most this many body bytes per second
    long long connRate = 0;     // conn_rate=BYTES: the same cap for the whole connection
    long long rttMs = 0;        // rtt=MS: a round trip before each answer, two on a new connection
    std::string link;           // link=NAME: the requests that name it share one server link ...
    long long linkRate = 0;     // link_rate=BYTES: ... of this many body bytes per second ...
    long long dieAfter = -1;    // die_after=N: ... whose server dies once it has sent N body bytes
    std::string cf;             // cf=LOC/STATUS (or LOC:STATUS): CF-RAY and CF-Cache-Status
    std::string xcache;         // xcache=TEXT: an X-Cache header
    std::string location;       // location=URL: a Location header on a normal answer
    long long padHeaders = 0;   // pad_headers=N: about N bytes of extra header lines
    long long times = 0;        // times=N: only the first N such requests misbehave
    long long at = -1;          // at=N: only ranged requests from byte N misbehave
    long long shift = 0;        // shift=N: a 206 for the range N bytes after the one asked
    int headStatus = 0;         // head_status=CODE: answer HEAD with this status
    bool lowerHeaders = false;  // lower_headers=1: header names in lower case
    std::string key;            // identifies "such requests" for times

    // Reads the path form `pathSpec` (may be empty) and the request's sim_* parameters. An
    // unknown key or a bad number gives false and an explanation in `error`.
    static bool Parse(const std::string& pathSpec, const httplib::Request& request, FaultPlan& plan,
                      std::string& error);

    // False when `at` names another first byte than the request's Range asks for.
    bool appliesTo(const httplib::Request& request) const;
    // `name` as this plan writes header names.
    std::string headerName(const std::string& name) const;

    // Adds the header faults (cf, xcache, location, pad_headers) to a response.
    void addHeaders(httplib::Response& response) const;
};

// Counts requests per fault key for `times`; cleared by POST /_sim/reset.
class FaultCounters {
public:
    // True when this request should misbehave (always when plan.times is 0).
    bool take(const FaultPlan& plan);
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, long long> counts_;
};

}  // namespace blsim
