// The simulator's own control endpoints: the request record and its reset. Requests to /_sim/
// are not recorded.
#include <json/writer.h>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

void RegisterControl(httplib::Server& server, blsim::SimContext& context) {
    // Both callbacks hold context by reference, so it must outlive the server.
    server.Get("/_sim/requests", [&context](const httplib::Request& req, httplib::Response& res) {
        Json::StreamWriterBuilder builder;
        // An empty indentation makes JsonCpp write the whole array on one line.
        builder["indentation"] = "";
        // Without a path parameter the prefix is the empty string.
        std::string prefix = req.get_param_value("path");
        res.set_content(Json::writeString(builder, context.requests->toJson(prefix)),
                        "application/json");
    });
    // The reply is set only after the record is cleared and every hook has run, so a test that
    // waits for "ok" starts from the reset state.
    server.Post("/_sim/reset", [&context](const httplib::Request&, httplib::Response& res) {
        context.requests->clear();
        for (auto& [name, hook] : context.resetHooks) {
            hook();
        }
        res.set_content("ok\n", "text/plain");
    });
}

}  // namespace

BL_SIM_SERVICE(control,
               "  GET  /_sim/requests[?path=PREFIX]  the request record as a JSON array:\n"
               "       seq, scheme, method, path, target, query, headers, remotePort,\n"
               "       bodySize, body (UTF-8) or bodyHex\n"
               "  POST /_sim/reset                   clear the record and every service's state\n",
               RegisterControl)
