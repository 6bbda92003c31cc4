// An endpoint that answers any GET or POST with what it received: for clients whose request
// body or reply handling is under test.
#include "tools/bl-sim/ServiceRegistry.h"

namespace {

void RegisterEcho(httplib::Server& server, blsim::SimContext&) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
}

}  // namespace

BL_SIM_SERVICE(echo, "  GET|POST /echo                  answers \"<METHOD> <request body>\"\n",
               RegisterEcho)
