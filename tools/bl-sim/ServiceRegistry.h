// How the simulator's services plug in. A service is one .cpp file in this folder that defines
// a registration function and announces it with BL_SIM_SERVICE; main() calls every registered
// function once for the HTTP and once for the HTTPS server, and `bl-sim --help` prints each
// service's help text. A new service needs no change anywhere else:
//
//   static void RegisterGeo(httplib::Server& server, blsim::SimContext& context) {
//       server.Get("/json/", [&context](const httplib::Request&, httplib::Response& res) { ... });
//   }
//   BL_SIM_SERVICE(geo, "  GET /json/    ...help lines...\n", RegisterGeo)
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/bl-sim/FaultPlan.h"
#include "tools/bl-sim/RequestLog.h"
#include "tools/bl-sim/StopSignal.h"

namespace blsim {

class TestCertificates;

struct SimContext {
    std::string dir;  // the --dir folder, without a trailing '/'
    RequestLog* requests = nullptr;
    StopSignal* stop = nullptr;
    FaultCounters* faultCounters = nullptr;
    std::string httpBase;   // "http://127.0.0.1:PORT", set before the servers start
    std::string httpsBase;  // "https://127.0.0.1:PORT"
    const TestCertificates* certificates = nullptr;  // the test CA, for services that issue

    // The base URL of the server a request came in on.
    const std::string& baseFor(const httplib::Request& request) const {
        return request.ssl != nullptr ? httpsBase : httpBase;
    }
    // dir + "/" + relative.
    std::string file(const std::string& relative) const { return dir + "/" + relative; }

    // A service's state to clear on POST /_sim/reset. Keyed by name, so registering the same
    // hook for both servers keeps one. Only called while the services register.
    void onReset(const std::string& name, std::function<void()> hook) {
        resetHooks[name] = std::move(hook);
    }
    std::map<std::string, std::function<void()>> resetHooks;
};

using RegisterFunction = void (*)(httplib::Server& server, SimContext& context);

struct ServiceModule {
    std::string name;
    std::string help;
    RegisterFunction registerRoutes = nullptr;
};

class ServiceRegistry {
public:
    static bool add(ServiceModule module);
    // Every module, sorted by name so that route order does not depend on link order.
    static std::vector<ServiceModule> modules();
};

}  // namespace blsim

#define BL_SIM_SERVICE(id, help, function)                                      \
    namespace {                                                                 \
    const bool blSimService_##id =                                              \
        blsim::ServiceRegistry::add(blsim::ServiceModule{#id, help, function}); \
    }
