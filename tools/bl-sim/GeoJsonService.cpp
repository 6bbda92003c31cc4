// The JSON geolocation service: GET /json/ answers the caller's location as a JSON object with
// "countryCode". The answer is chosen per request, by a path prefix /geo/<k=v,k=v>/json/ (so a
// program whose service address is ".../geo/country=CA" asks for it) or by query parameters
// sim_<k>=v (the query wins):
//   country=CC   the country code to answer (default US)
//   reply=MODE   json (default), notjson, empty, array (a JSON array), nocode (an object without
//                "countryCode"), object (a "countryCode" that is an object)
//   status=CODE  answer with this status and a short text
//   drop=1       close the connection without an answer
//   hang=MS      answer after MS milliseconds
#include <map>
#include <string>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

using Options = std::map<std::string, std::string>;

void addOptions(const std::string& spec, Options& options) {
    size_t start = 0;
    while (start < spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string::npos) {
            end = spec.size();
        }
        const std::string pair = spec.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            options[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        start = end + 1;
    }
}

long long numberOf(const Options& options, const std::string& key) {
    const auto found = options.find(key);
    if (found == options.end()) {
        return 0;
    }
    try {
        return std::stoll(found->second);
    } catch (...) {
        return 0;
    }
}

// Only letters, digits and '-' reach the JSON text, so the answer stays well-formed.
std::string countryOf(const Options& options) {
    const auto found = options.find("country");
    std::string code = found == options.end() ? "US" : found->second;
    std::string clean;
    for (const char c : code) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-') {
            clean.push_back(c);
        }
    }
    return clean;
}

void answer(blsim::SimContext& context, const Options& options, const httplib::Request& req,
            httplib::Response& res) {
    if (const long long hangMs = numberOf(options, "hang"); hangMs > 0) {
        context.stop->sleepFor(std::chrono::milliseconds(hangMs));
    }
    if (numberOf(options, "drop") != 0) {
        res.set_content_provider(1, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (const long long status = numberOf(options, "status"); status != 0) {
        res.status = static_cast<int>(status);
        res.set_content("simulated status\n", "text/plain");
        return;
    }
    const auto mode = options.count("reply") != 0 ? options.at("reply") : std::string("json");
    const std::string code = countryOf(options);
    if (mode == "notjson") {
        res.set_content("<html><body>not a JSON answer</body></html>\n", "text/html");
    } else if (mode == "empty") {
        res.set_content("", "application/json");
    } else if (mode == "array") {
        res.set_content("[\"" + code + "\"]", "application/json");
    } else if (mode == "nocode") {
        res.set_content("{\"status\":\"success\",\"country\":\"Somewhere\"}", "application/json");
    } else if (mode == "object") {
        res.set_content("{\"countryCode\":{\"code\":\"" + code + "\"}}", "application/json");
    } else {
        res.set_content("{\"status\":\"success\",\"country\":\"Simulated\",\"countryCode\":\"" +
                            code + "\",\"query\":\"" + req.remote_addr + "\"}",
                        "application/json");
    }
}

void RegisterGeoJson(httplib::Server& server, blsim::SimContext& context) {
    const auto handle = [&context](const std::string& pathSpec, const httplib::Request& req,
                                   httplib::Response& res) {
        Options options;
        addOptions(pathSpec, options);
        for (const auto& [key, value] : req.params) {
            if (key.rfind("sim_", 0) == 0) {
                options[key.substr(4)] = value;
            }
        }
        answer(context, options, req, res);
    };
    server.Get("/json/", [handle](const httplib::Request& req, httplib::Response& res) {
        handle("", req, res);
    });
    server.Get(R"(/geo/([^/]*)/json/)",
               [handle](const httplib::Request& req, httplib::Response& res) {
                   handle(req.matches[1], req, res);
               });
}

}  // namespace

BL_SIM_SERVICE(geojson,
               "  GET  /json/                        IP location as JSON with \"countryCode\"\n"
               "  GET  /geo/<k=v,...>/json/          the same, with options in the path\n"
               "       Options (or ?sim_<k>=v): country=CC (default US), reply=json|notjson|\n"
               "       empty|array|nocode|object, status=CODE, drop=1, hang=MS.\n",
               RegisterGeoJson)
