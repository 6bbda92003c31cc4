// Package hosting: the files under DIR/files/, with Range, 206 and the fault switches.
#include <string>

#include "tools/bl-sim/FaultPlan.h"
#include "tools/bl-sim/FileResponder.h"
#include "tools/bl-sim/LinkModel.h"
#include "tools/bl-sim/ServiceRegistry.h"

namespace {

// A relative name that cannot leave the files folder: no empty, "." or ".." segment.
bool IsSafeName(const std::string& name) {
    // A NUL would end the name early in C file functions, and a backslash separates folders on
    // some platforms, so neither may appear anywhere in the name.
    if (name.empty() || name.find('\0') != std::string::npos ||
        name.find('\\') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // The bound includes name.size() so that a trailing slash is seen: for "a/" the second pass
    // starts at 2, finds an empty segment and rejects the name. For "a/b" the passes start at 0
    // and 2, and 4 ends the loop.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        std::string segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

// Settles a request in a fixed order: a malformed fault list gives 400, a dead server 503, then
// comes the round-trip wait, then 404 for an unacceptable name, and only then is the file served.
// The plain route passes an empty faultSpec; Parse also gets the request itself, since faults may
// come as query parameters.
void ServePackage(blsim::SimContext& context, const httplib::Request& request,
                  httplib::Response& response, const std::string& faultSpec,
                  const std::string& name) {
    blsim::FaultPlan plan;
    std::string error;
    if (!blsim::FaultPlan::Parse(faultSpec, request, plan, error)) {
        response.status = 400;
        response.set_content(error + "\n", "text/plain");
        return;
    }
    // The order of the two tests matters: take() is reached only for a request the plan applies
    // to, so other requests never touch the fault counters.
    if (!plan.appliesTo(request) || !context.faultCounters->take(plan)) {
        // The copy is needed because plan is reset on the next line. Only the settings that
        // describe the path survive: with status=500 and rtt=100, a request that take() turns down
        // gets no forced status but still waits its round trip.
        const blsim::FaultPlan link = plan;
        plan = blsim::FaultPlan{};
        plan.rttMs = link.rttMs;
        plan.connRate = link.connRate;
        plan.link = link.link;
        plan.linkRate = link.linkRate;
        plan.dieAfter = link.dieAfter;
        plan.key = link.key;
    }
    // A server that has died answers nothing useful any more.
    if (blsim::LinkModel::Shared().dead(plan.link.empty() ? plan.key : plan.link, plan.dieAfter)) {
        // This comes ahead of waitForAnswer, so a dead server's reply carries no simulated round
        // trip, and it is given whatever the name is.
        response.status = 503;
        response.set_content("server gone\n", "text/plain");
        return;
    }
    // The link is part of the path, not a fault of the package: it applies to every request
    // that asks for it.
    if (!blsim::LinkModel::Shared().waitForAnswer(request, plan.rttMs, *context.stop)) {
        // The wait returned false because the simulator is stopping, so the handler ends here
        // without touching the file.
        response.status = 503;
        return;
    }
    // Checked after the wait, so a 404 costs a round trip like other answers. It must stay ahead
    // of context.file, which joins the name to the folder without looking at it.
    if (!IsSafeName(name)) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    blsim::FileResponder::ServeFile(context, request, response, context.file("files/" + name), plan,
                                    "application/octet-stream");
}

void RegisterPackages(httplib::Server& server, blsim::SimContext& context) {
    // A CDN keeps a connection for hundreds of requests; a download reuses it segment after
    // segment.
    server.set_keep_alive_max_count(1000);
    // Registration runs for both the HTTP and the HTTPS server; the shared name leaves a single
    // hook, which is enough because both use the same LinkModel. Clearing it also zeroes the bytes
    // sent, so a server that had died answers again.
    context.onReset("packages-links", [] { blsim::LinkModel::Shared().clear(); });
    // OPTIONS * asks about the server itself (HTTP's no-op): a client may open a connection
    // with it before it knows what to fetch.
    server.Options(R"(\*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "GET, HEAD, OPTIONS");
        res.status = 204;
    });
    // The library also sends HEAD requests to Get handlers. It matches the pattern against the
    // decoded path, so IsSafeName sees percent-encoded dots and slashes in their plain form.
    server.Get(R"(/files/(.+))", [&context](const httplib::Request& req, httplib::Response& res) {
        ServePackage(context, req, res, "", req.matches[1]);
    });
    // The fault list ends at the first slash, so a value in it cannot contain one; this is why cf
    // takes LOC:STATUS in the path form. The list may also be empty.
    server.Get(R"(/fault/([^/]*)/files/(.+))",
               [&context](const httplib::Request& req, httplib::Response& res) {
                   ServePackage(context, req, res, req.matches[1], req.matches[2]);
               });
}

}  // namespace

// The macro defines a constant whose initialiser adds this module to the registry, so nothing has
// to call into this file by name. The first argument becomes the module's name, which decides its
// place in the sorted order.
BL_SIM_SERVICE(packages,
               "  OPTIONS *                       204 with Allow (opens a connection for later)\n"
               "  GET|HEAD /files/NAME            the file DIR/files/NAME (Range: one range, 206,\n"
               "                                  416 when unsatisfiable; streamed)\n"
               "  GET|HEAD /fault/K=V,K=V/files/NAME   the same with faults; or add ?sim_K=V\n"
               "    faults: status=CODE         answer CODE with a short text\n"
               "            drop=N              close the connection after N body bytes\n"
               "            stall=MS[,stall_at=N]  pause MS ms after N body bytes (default 0)\n"
               "            total=N             report N as the Content-Range total\n"
               "            ignore_range=1      answer 200 with the whole file\n"
               "            rate=BYTES          at most BYTES body bytes per second\n"
               "            conn_rate=BYTES     at most BYTES per second on the connection,\n"
               "                                across all the requests it carries\n"
               "            rtt=MS              a round trip of MS ms before each answer and\n"
               "                                one more on a new connection\n"
               "            link=NAME           requests naming NAME share one server link:\n"
               "            link_rate=BYTES     at most BYTES per second over all of them\n"
               "            die_after=N         its server dies after N body bytes (cut\n"
               "                                answers, then 503)\n"
               "            cf=LOC/STATUS       CF-RAY: <id>-LOC and CF-Cache-Status: STATUS\n"
               "                                (LOC:STATUS in the path form)\n"
               "            xcache=TEXT         X-Cache: TEXT\n"
               "            location=URL        a Location header on a normal answer\n"
               "            pad_headers=N       about N bytes of X-Pad-* header lines\n"
               "            times=N             only the first N such requests misbehave\n"
               "            at=N                only ranged requests from byte N misbehave\n"
               "            shift=N             206 for the range N bytes after the one asked\n"
               "            head_status=CODE    answer HEAD with CODE\n"
               "            lower_headers=1     header names in lower case\n",
               RegisterPackages)
