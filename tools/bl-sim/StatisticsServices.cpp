// The statistics services: GA4 collect, the funnel collector and its test form, the web-log
// service with its service-address file, and the CSV geolocation service. Every request is in
// the request record. What a service answers is chosen by a file DIR/stats/<service>:
//   a status code ("500"), "hang:MS" (answer after MS milliseconds), "drop" (close without an
//   answer) or, for the text services, "body:TEXT" (answer 200 with TEXT).
// Without a file each service gives its normal answer.
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

struct Behaviour {
    int status = 0;
    long long hangMs = 0;
    bool drop = false;
    bool hasBody = false;
    std::string body;
};

Behaviour behaviourOf(const blsim::SimContext& context, const std::string& service) {
    Behaviour behaviour;
    std::ifstream in(context.file("stats/" + service), std::ios::binary);
    if (!in) {
        return behaviour;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string choice = text.str();
    if (choice.rfind("body:", 0) == 0) {
        behaviour.hasBody = true;
        behaviour.body = choice.substr(5);
        return behaviour;
    }
    while (!choice.empty() &&
           (choice.back() == '\n' || choice.back() == '\r' || choice.back() == ' ')) {
        choice.pop_back();
    }
    try {
        if (choice.rfind("hang:", 0) == 0) {
            behaviour.hangMs = std::stoll(choice.substr(5));
        } else if (choice == "drop") {
            behaviour.drop = true;
        } else if (!choice.empty()) {
            behaviour.status = std::stoi(choice);
        }
    } catch (...) {
        behaviour.status = 500;
    }
    return behaviour;
}

// Applies a chosen behaviour; true when the request has been answered by it.
bool misbehave(blsim::SimContext& context, const Behaviour& behaviour, httplib::Response& res) {
    if (behaviour.hangMs > 0) {
        context.stop->sleepFor(std::chrono::milliseconds(behaviour.hangMs));
    }
    if (behaviour.drop) {
        // A content provider that fails closes the connection without an answer.
        res.set_content_provider(1, "text/plain",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    if (behaviour.status != 0) {
        res.status = behaviour.status;
        res.set_content("simulated status\n", "text/plain");
        return true;
    }
    if (behaviour.hasBody) {
        res.status = 200;
        res.set_content(behaviour.body, "text/plain");
        return true;
    }
    return false;
}

template <typename Answer>
httplib::Server::Handler service(blsim::SimContext& context, const std::string& name,
                                 Answer answer) {
    return [&context, name, answer](const httplib::Request& req, httplib::Response& res) {
        if (!misbehave(context, behaviourOf(context, name), res)) {
            answer(req, res);
        }
    };
}

void RegisterStatistics(httplib::Server& server, blsim::SimContext& context) {
    const auto noContent = [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
    };
    server.Post("/g/collect", service(context, "ga4", noContent));

    const auto accepted = [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"code\":0}", "application/json");
    };
    server.Post("/collect", service(context, "funnel", accepted));
    server.Post("/collector", service(context, "funnel-test", accepted));

    // The service-address file names the web-log service: this server itself.
    server.Get("/downloads/service/softwarelog.txt",
               service(context, "address",
                       [&context](const httplib::Request& req, httplib::Response& res) {
                           res.set_content(context.baseFor(req), "text/plain");
                       }));
    server.Get("/QueryUser", service(context, "queryuser",
                                     [](const httplib::Request& req, httplib::Response& res) {
                                         const bool known = !req.get_param_value("guid").empty();
                                         res.set_content(known ? "20001" : "", "text/plain");
                                     }));
    server.Get("/AddUserLog",
               service(context, "adduserlog", [](const httplib::Request&, httplib::Response& res) {
                   res.set_content("1", "text/plain");
               }));
    server.Get("/csv",
               service(context, "geo", [](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(
                       "success,United States,US,CA,California,Mountain View,94043,"
                       "37.4,-122.1,America/Los_Angeles,Example ISP,Example Org,"
                       "AS64500 Example," +
                           req.remote_addr + "\n",
                       "text/csv");
               }));
}

}  // namespace

BL_SIM_SERVICE(statistics,
               "  POST /g/collect                    GA4 collect: 204                 [ga4]\n"
               "  POST /collect, /collector          funnel collector and its test form: 200\n"
               "                                     [funnel] [funnel-test]\n"
               "  GET  /downloads/service/softwarelog.txt  the web-log service address (this\n"
               "                                     server's base URL)            [address]\n"
               "  GET  /QueryUser?guid=G             the user id 20001 for a guid [queryuser]\n"
               "  GET  /AddUserLog?USER_ID=...       a web-log record: \"1\"      [adduserlog]\n"
               "  GET  /csv                          IP location as CSV            [geo]\n"
               "       Each answer can be chosen by the file DIR/stats/<name in brackets>:\n"
               "       a status (\"500\"), \"hang:MS\", \"drop\" or \"body:TEXT\".\n",
               RegisterStatistics)
