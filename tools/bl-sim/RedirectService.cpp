// Redirect chains, loops, the gateway form whose Location carries the real address after
// "back_url=", and a redirect to any address (for clients that must refuse some).
#include <string>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

constexpr int kMaxChain = 50;

// Returns the query with its leading "?", or an empty string when there is none, so callers can
// append it unconditionally. It is cut from the raw target, which keeps percent escapes as the
// client sent them.
std::string QuerySuffix(const httplib::Request& request) {
    size_t mark = request.target.find('?');
    return mark == std::string::npos ? "" : request.target.substr(mark);
}

void Redirect(httplib::Response& response, const std::string& location, int status = 302) {
    response.status = status;
    response.set_header("Location", location);
    response.set_content("redirecting\n", "text/plain");
}

void RegisterRedirects(httplib::Server& server, blsim::SimContext& context) {
    server.Get(
        R"(/redirect/(\d+)/(.+))", [&context](const httplib::Request& req, httplib::Response& res) {
            // The pattern admits any number of digits, and std::stoi throws when a value does not
            // fit an int. Three digits are enough to exceed the cap: 99999999999 is read as 999
            // and then limited to 50.
            int count = std::stoi(std::string(req.matches[1]).substr(0, 3));
            std::string rest = req.matches[2];
            if (count > kMaxChain)
                count = kMaxChain;
            std::string base = context.baseFor(req);
            // /redirect/2/a?x=1 leads to /redirect/1/a?x=1 and then to /a?x=1, which makes two
            // redirects. A count of 0 still redirects once.
            std::string next = count <= 1
                                   ? base + "/" + rest
                                   : base + "/redirect/" + std::to_string(count - 1) + "/" + rest;
            Redirect(res, next + QuerySuffix(req));
        });
    server.Get(R"(/loop/(.*))", [&context](const httplib::Request& req, httplib::Response& res) {
        Redirect(res, context.baseFor(req) + req.target);
    });
    server.Get(R"(/backurl/(.+))", [&context](const httplib::Request& req, httplib::Response& res) {
        std::string base = context.baseFor(req);
        // The address goes in unescaped with the original query at its end, so /gate has to read
        // to the end of the target instead of parsing parameters.
        Redirect(res, base + "/gate?back_url=" + base + "/" + std::string(req.matches[1]) +
                          QuerySuffix(req));
    });
    server.Get("/gate", [](const httplib::Request& req, httplib::Response& res) {
        // The address is everything after "back_url=", its own query included.
        size_t at = req.target.find("back_url=");
        // 9 is the length of "back_url=". When the marker is absent the target stays empty, fails
        // the scheme test and gets the 400.
        std::string target = at == std::string::npos ? "" : req.target.substr(at + 9);
        if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) {
            res.status = 400;
            res.set_content("back_url must be an http or https address\n", "text/plain");
            return;
        }
        Redirect(res, target);
    });
    server.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
        // atoi gives 0 for text that is not a number, so "abc" falls outside 300 to 399 and
        // becomes 302, as does 404.
        int status =
            req.has_param("status") ? std::atoi(req.get_param_value("status").c_str()) : 302;
        if (status < 300 || status > 399)
            status = 302;
        // Here the library has parsed and decoded the parameter, so a URL with "&" in its own
        // query must arrive percent-encoded. The scheme is deliberately left unchecked, unlike in
        // /gate.
        Redirect(res, req.get_param_value("url"), status);
    });
}

}  // namespace

BL_SIM_SERVICE(redirects,
               "  GET /redirect/N/PATH          N redirects (302), then /PATH; the query is kept\n"
               "  GET /loop/PATH                a redirect to itself, forever\n"
               "  GET /backurl/PATH             302 to /gate?back_url=<base>/PATH\n"
               "  GET /gate?back_url=URL        302 to URL (http and https only)\n"
               "  GET /to?url=URL[&status=3xx]  a redirect to URL, whatever its scheme\n",
               RegisterRedirects)
