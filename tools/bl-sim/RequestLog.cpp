/*
 * Turns each request into a self-contained JSON object and keeps it in a list guarded by a mutex.
 * Text that JSON could not carry cleanly is stored as hex, so record() passes paths, query parts
 * and headers through SafeText and chooses between two body fields itself. toJson() hands out
 * copies, so a caller can use the result while further requests are being recorded.
 */
#include "tools/bl-sim/RequestLog.h"

#include <cstdio>

namespace blsim {
namespace {

constexpr size_t kMaxRecordedBody = 1 << 20;

// The lead byte's high bits give the number of continuation bytes, each of which must start with
// binary 10. For C3 A9, C3 announces one more byte and A9 qualifies. Control characters other than
// tab, CR and LF also fail, which sends binary data to hex.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80           ? 0
                       : (c >> 5) == 0x6  ? 1
                       : (c >> 4) == 0xe  ? 2
                       : (c >> 3) == 0x1e ? 3
                                          : 4;
        if (extra == 4 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    char pair[3];
    // The unsigned type matters: a negative char would be sign-extended and print as more than two
    // digits.
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// Header and query texts are ASCII in practice; anything else is shown escaped, never dropped.
std::string SafeText(const std::string& text) {
    return IsUtf8(text) ? text : "hex:" + Hex(text);
}

}  // namespace

void RequestLog::record(const httplib::Request& request, const std::string& scheme) {
    Json::Value entry(Json::objectValue);
    entry["scheme"] = scheme;
    entry["method"] = request.method;
    entry["path"] = SafeText(request.path);
    entry["target"] = SafeText(request.target);
    entry["remotePort"] = request.remote_port;
    Json::Value query(Json::objectValue);
    auto mark = request.target.find('?');
    if (mark != std::string::npos) {
        httplib::Params params;
        httplib::detail::parse_query_text(request.target.substr(mark + 1), params);
        for (const auto& [key, value] : params) {
            // When a key repeats, the first value the map yields is kept.
            if (!query.isMember(SafeText(key))) {
                query[SafeText(key)] = SafeText(value);
            }
        }
    }
    entry["query"] = query;
    Json::Value headers(Json::objectValue);
    for (const auto& [name, value] : request.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;  // added by the server library, not sent by the client
        }
        std::string key = SafeText(name);
        // Repeated headers become one value: "a" and "b" are stored as "a, b".
        headers[key] = headers.isMember(key) ? headers[key].asString() + ", " + SafeText(value)
                                             : SafeText(value);
    }
    entry["headers"] = headers;
    entry["bodySize"] = static_cast<Json::UInt64>(request.body.size());
    // If the cut falls inside a multi-byte character, the shortened text fails IsUtf8 and is
    // stored as bodyHex.
    std::string body = request.body.substr(0, kMaxRecordedBody);
    if (IsUtf8(body)) {
        entry["body"] = body;
    } else {
        entry["bodyHex"] = Hex(body);
    }
    // Numbering and appending share one lock, so seq order and list order agree; the slower
    // building of the entry stays outside it.
    std::lock_guard lock(mutex_);
    entry["seq"] = static_cast<Json::UInt64>(nextSeq_++);
    entries_.push_back(std::move(entry));
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    // nextSeq_ carries on: after three entries and a clear, the next one is number 4.
    entries_.clear();
}

Json::Value RequestLog::toJson(const std::string& pathPrefix) const {
    Json::Value list(Json::arrayValue);
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry["path"].asString().rfind(pathPrefix, 0) == 0) {
            list.append(entry);
        }
    }
    return list;
}

}  // namespace blsim
