// The exception service: the install worker reports a redirect failure or a failed package
// check with POST /api/exception/send (body "pid=..&type=2&exception_code=..&other=.."). It
// answers a small JSON success body; the request, body included, is in the request record.
// DIR/exception/reply can choose another answer: a status code ("500") or "body:TEXT".
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

constexpr const char* kSuccess = "{\"code\":0,\"msg\":\"success\"}";

void SendException(blsim::SimContext& context, const httplib::Request&, httplib::Response& res) {
    std::ifstream in(context.file("exception/reply"), std::ios::binary);
    std::string choice;
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        choice = text.str();
    }
    if (choice.rfind("body:", 0) == 0) {
        res.set_content(choice.substr(5), "text/plain");
        return;
    }
    while (!choice.empty() &&
           (choice.back() == '\n' || choice.back() == '\r' || choice.back() == ' '))
        choice.pop_back();
    if (!choice.empty()) {
        int status = 500;
        try {
            status = std::stoi(choice);
        } catch (...) {
        }
        res.status = status >= 100 && status <= 599 ? status : 500;
        res.set_content("simulated status\n", "text/plain");
        return;
    }
    res.set_content(kSuccess, "application/json");
}

void RegisterException(httplib::Server& server, blsim::SimContext& context) {
    server.Post("/api/exception/send",
                [&context](const httplib::Request& req, httplib::Response& res) {
                    SendException(context, req, res);
                });
}

}  // namespace

BL_SIM_SERVICE(exception,
               "  POST /api/exception/send        exception reports: answers\n"
               "       {\"code\":0,\"msg\":\"success\"}; DIR/exception/reply can choose a\n"
               "       status (\"500\") or \"body:TEXT\" instead (the body is in the record)\n",
               RegisterException)
