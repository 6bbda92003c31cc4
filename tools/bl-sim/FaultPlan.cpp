/*
 * Turns the key=value faults from a request's path and its sim_ query parameters into one
 * FaultPlan, and decides which requests it applies to. Both sources pass through Apply, the path
 * first, so a query value replaces the path's. Parse also builds the key under which FaultCounters
 * counts requests, so a plan has to be parsed before it is counted. Those counts are shared
 * between requests and sit behind a mutex.
 */
#include "tools/bl-sim/FaultPlan.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace blsim {
namespace {

// The whole text must be one decimal number: "12x", " 12", "+12" and a value too large for long
// long all fail.
bool ParseNumber(const std::string& text, long long& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool Apply(FaultPlan& plan, const std::string& key, const std::string& value, std::string& error) {
    long long number = 0;
    // Writes the field only after the value has passed. Negative numbers are refused, so the -1
    // that marks drop, total, at and die_after as unset cannot be requested, while 0 is a real
    // value for them.
    auto numeric = [&](long long& field) {
        if (!ParseNumber(value, number) || number < 0) {
            error = "bad number for fault " + key + ": " + value;
            return false;
        }
        field = number;
        return true;
    };
    if (key == "status") {
        long long status = 0;
        // Zero is refused, which keeps it free to mean that no status is simulated.
        if (!numeric(status) || status < 100 || status > 599) {
            error = "bad status: " + value;
            return false;
        }
        plan.status = static_cast<int>(status);
        return true;
    }
    if (key == "drop")
        return numeric(plan.dropAfter);
    if (key == "stall")
        return numeric(plan.stallMs);
    if (key == "stall_at")
        return numeric(plan.stallAt);
    if (key == "total")
        return numeric(plan.total);
    if (key == "rate")
        return numeric(plan.rate);
    if (key == "conn_rate")
        return numeric(plan.connRate);
    if (key == "rtt")
        return numeric(plan.rttMs);
    if (key == "link_rate")
        return numeric(plan.linkRate);
    if (key == "die_after")
        return numeric(plan.dieAfter);
    if (key == "link") {
        if (value.empty()) {
            error = "empty link name";
            return false;
        }
        plan.link = value;
        return true;
    }
    if (key == "pad_headers")
        return numeric(plan.padHeaders);
    if (key == "times")
        return numeric(plan.times);
    if (key == "at")
        return numeric(plan.at);
    if (key == "shift")
        return numeric(plan.shift);
    if (key == "head_status") {
        long long status = 0;
        if (!numeric(status) || status < 100 || status > 599) {
            error = "bad status: " + value;
            return false;
        }
        plan.headStatus = static_cast<int>(status);
        return true;
    }
    // Any value but 1 clears the flag without an error, so a query can undo the path's setting.
    if (key == "lower_headers") {
        plan.lowerHeaders = value == "1";
        return true;
    }
    if (key == "ignore_range") {
        plan.ignoreRange = value == "1";
        return true;
    }
    if (key == "cf") {
        plan.cf = value;
        return true;
    }
    if (key == "xcache") {
        plan.xcache = value;
        return true;
    }
    if (key == "location") {
        plan.location = value;
        return true;
    }
    error = "unknown fault: " + key;
    return false;
}

}  // namespace

bool FaultPlan::Parse(const std::string& pathSpec, const httplib::Request& request, FaultPlan& plan,
                      std::string& error) {
    plan = FaultPlan{};
    size_t start = 0;
    // A trailing comma is accepted, but an empty item, as in "drop=5,,rate=9", fails for want of
    // an equals sign.
    while (start < pathSpec.size()) {
        size_t comma = pathSpec.find(',', start);
        if (comma == std::string::npos)
            comma = pathSpec.size();
        std::string item = pathSpec.substr(start, comma - start);
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "fault without value: " + item;
            return false;
        }
        // The split is at the first equals sign, so a location may contain more of them; a value
        // with a comma needs the query form.
        if (!Apply(plan, item.substr(0, equals), item.substr(equals + 1), error))
            return false;
        start = comma + 1;
    }
    std::string queryKey;
    for (const auto& [name, value] : request.params) {
        if (name.rfind("sim_", 0) == 0) {
            if (!Apply(plan, name.substr(4), value, error))
                return false;
            queryKey += name + "=" + value + "&";
        }
    }
    // Parameters without the sim_ prefix stay out of the key, so requests that differ only in
    // those share one count.
    plan.key = request.path + "|" + pathSpec + "|" + queryKey;
    return true;
}

bool FaultPlan::appliesTo(const httplib::Request& request) const {
    if (at < 0)
        return true;
    // The dash ends the number: at=5 matches "bytes=5-9" but not "bytes=50-". A request without
    // Range does not match, even for at=0.
    const std::string range = request.get_header_value("Range");
    return range.rfind("bytes=" + std::to_string(at) + "-", 0) == 0;
}

std::string FaultPlan::headerName(const std::string& name) const {
    if (!lowerHeaders)
        return name;
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

void FaultPlan::addHeaders(httplib::Response& response) const {
    if (!cf.empty()) {
        // "FRA/HIT" gives a CF-RAY ending in -FRA and the cache status HIT; without a separator
        // only CF-RAY is set.
        size_t split = cf.find_first_of("/:");
        std::string edge = cf.substr(0, split);
        response.set_header(headerName("CF-RAY"), "7d3c9a1b2e4f5a6b-" + edge);
        if (split != std::string::npos) {
            response.set_header(headerName("CF-Cache-Status"), cf.substr(split + 1));
        }
    }
    if (!xcache.empty())
        response.set_header(headerName("X-Cache"), xcache);
    if (!location.empty())
        response.set_header(headerName("Location"), location);
    // The 4 covers colon, space and line end. X-Pad-1 counts 7 + 64 + 4 = 75 bytes, so
    // pad_headers=100 adds two lines.
    for (long long written = 0, line = 1; written < padHeaders; ++line) {
        std::string name = "X-Pad-" + std::to_string(line);
        std::string value(64, 'x');
        response.set_header(name, value);
        written += static_cast<long long>(name.size() + value.size() + 4);
    }
}

bool FaultCounters::take(const FaultPlan& plan) {
    if (plan.times <= 0)
        return true;
    std::lock_guard lock(mutex_);
    // A new key starts at zero, so times=2 gives true, true, then false. Each call that gets here
    // counts, so ask once per request.
    return ++counts_[plan.key] <= plan.times;
}

void FaultCounters::clear() {
    std::lock_guard lock(mutex_);
    counts_.clear();
}

}  // namespace blsim
