// bl-sim: the service simulator. Plays every remote party of the installer on loopback over
// HTTP and HTTPS, records each request for tests and injects faults on request.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/bl-sim/DemoPackages.h"
#include "tools/bl-sim/FaultPlan.h"
#include "tools/bl-sim/LinkModel.h"
#include "tools/bl-sim/RequestLog.h"
#include "tools/bl-sim/ServiceRegistry.h"
#include "tools/bl-sim/StopSignal.h"
#include "tools/bl-sim/TestCertificates.h"

namespace {

// Enough workers for a download's parallel connections plus stalled ones that tests leave open.
constexpr size_t kWorkerThreads = 64;

struct Options {
    std::string dir;
    int httpPort = 0;
    int httpsPort = 0;
    bool endWithStdin = false;
};

void PrintHelp() {
    std::cout << "Usage: bl-sim --dir DIR [--http-port P] [--https-port Q] [--end-with-stdin]\n"
                 "\n"
                 "Serves the installer's remote parties on 127.0.0.1 over HTTP and HTTPS until\n"
                 "SIGTERM or SIGINT. Ports 0 (the default) pick free ones.\n"
                 "\n"
                 "  --dir DIR         working folder: DIR/ca.pem is written at start (the test CA\n"
                 "                    that signed the server certificate for 127.0.0.1 and\n"
                 "                    localhost, and the root that signed the demo packages),\n"
                 "                    DIR/files/ holds the hosted files (the demo packages are\n"
                 "                    written there at start from bl-demo-setup beside bl-sim)\n"
                 "  --http-port P     port of the HTTP server\n"
                 "  --https-port Q    port of the HTTPS server\n"
                 "  --end-with-stdin  also stop when standard input ends (the process that\n"
                 "                    started the simulator and holds the other end has gone)\n"
                 "  --help            this text\n"
                 "\n"
                 "On start it prints, one per line: http=<base URL>, https=<base URL>,\n"
                 "ca=<path of ca.pem>, publisher=<SHA-256 of the demo packages' signer key, the\n"
                 "value a product file's Publisher_key_sha256 names; empty without demo\n"
                 "packages>, then ready.\n"
                 "\n"
                 "Services (every one on both servers):\n";
    for (const auto& module : blsim::ServiceRegistry::modules()) {
        std::cout << "\n[" << module.name << "]\n" << module.help;
    }
    std::cout << "\nExample: curl --cacert DIR/ca.pem -r 0-99 https://127.0.0.1:Q/files/NAME\n";
}

bool ParsePort(const char* text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// 0 to run, 1 for a usage error, 2 after --help.
int ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 2;
        }
        if (arg == "--end-with-stdin") {
            options.endWithStdin = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "bl-sim: " << arg << " needs a value (see --help)\n";
            return 1;
        }
        const char* value = argv[++i];
        if (arg == "--dir") {
            options.dir = value;
        } else if (arg == "--http-port") {
            if (!ParsePort(value, options.httpPort)) {
                std::cerr << "bl-sim: bad port " << value << "\n";
                return 1;
            }
        } else if (arg == "--https-port") {
            if (!ParsePort(value, options.httpsPort)) {
                std::cerr << "bl-sim: bad port " << value << "\n";
                return 1;
            }
        } else {
            std::cerr << "bl-sim: unknown option " << arg << " (see --help)\n";
            return 1;
        }
    }
    if (options.dir.empty()) {
        std::cerr << "bl-sim: --dir is required (see --help)\n";
        return 1;
    }
    while (options.dir.size() > 1 && options.dir.back() == '/')
        options.dir.pop_back();
    return 0;
}

void Prepare(httplib::Server& server, blsim::SimContext& context, const std::string& scheme) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // Ranges are answered by the services themselves (so that they can answer them wrongly
        // on purpose); the server library must not cut bodies a second time. The request
        // object is the server's own mutable one.
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Recorded after routing, when a request body has been read.
    server.set_post_routing_handler(
        [&context, scheme](const httplib::Request& request, httplib::Response&) {
            if (request.path.rfind("/_sim/", 0) != 0)
                context.requests->record(request, scheme);
        });
    for (const auto& module : blsim::ServiceRegistry::modules()) {
        module.registerRoutes(server, context);
    }
}

bool Bind(httplib::Server& server, int port, int& bound) {
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
        return bound > 0;
    }
    bound = port;
    return server.bind_to_port("127.0.0.1", port);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int parsed = ParseArguments(argc, argv, options);
    if (parsed != 0)
        return parsed == 2 ? 0 : 2;

    // Signals are taken by sigwait below; blocked here so that every server thread inherits the
    // mask (and a peer that hangs up makes a write fail instead of killing the process).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::error_code ec;
    std::filesystem::create_directories(options.dir + "/files", ec);
    if (ec) {
        std::cerr << "bl-sim: cannot create " << options.dir << "/files: " << ec.message() << "\n";
        return 1;
    }
    blsim::TestCertificates certificates;
    std::string error;
    // The demo product's signed packages; their code-signing root is trusted through ca.pem.
    std::string signingRoot;
    std::string publisherKey;
    std::string packageError;
    if (!blsim::DemoPackages::Build(options.dir, blsim::DemoPackages::SetupBesideThisProgram(),
                                    signingRoot, publisherKey, packageError)) {
        std::cerr << "bl-sim: no demo package (" << packageError << ")\n";
    }
    if (!certificates.generate(error) ||
        !certificates.writeCaPem(options.dir + "/ca.pem", error, signingRoot)) {
        std::cerr << "bl-sim: " << error << "\n";
        return 1;
    }

    blsim::RequestLog requests;
    blsim::StopSignal stop;
    blsim::FaultCounters faultCounters;
    blsim::SimContext context;
    context.dir = options.dir;
    context.requests = &requests;
    context.stop = &stop;
    context.faultCounters = &faultCounters;
    context.certificates = &certificates;
    context.onReset("faults", [&faultCounters] { faultCounters.clear(); });

    httplib::Server http;
    httplib::SSLServer https(certificates.serverCertificate(), certificates.serverKey());
    if (!https.is_valid()) {
        std::cerr << "bl-sim: the HTTPS server could not use its certificate\n";
        return 1;
    }
    // Answers leave at once, as a CDN's do: a small reply must not wait for the client's delayed
    // acknowledgement of what went before it (the TLS session tickets, or its own headers). The
    // listening socket takes the option when it is made, so before Bind; the connections it
    // accepts inherit it.
    http.set_tcp_nodelay(true);
    https.set_tcp_nodelay(true);
    int httpPort = 0;
    int httpsPort = 0;
    if (!Bind(http, options.httpPort, httpPort) || !Bind(https, options.httpsPort, httpsPort)) {
        std::cerr << "bl-sim: cannot listen on the requested ports\n";
        return 1;
    }
    context.httpBase = "http://127.0.0.1:" + std::to_string(httpPort);
    context.httpsBase = "https://127.0.0.1:" + std::to_string(httpsPort);
    Prepare(http, context, "http");
    Prepare(https, context, "https");
    // The link model charges a connection's handshake from when it began.
    blsim::LinkModel::NoteTlsOpenings(https.ssl_context());

    std::thread httpThread([&http] { http.listen_after_bind(); });
    std::thread httpsThread([&https] { https.listen_after_bind(); });
    if (options.endWithStdin) {
        // Ends the wait below as SIGTERM would: a test that dies without its clean-up must not
        // leave a server holding its output open.
        std::thread([] {
            char buffer[256];
            ssize_t got = 0;
            while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 ||
                   (got < 0 && errno == EINTR)) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    std::cout << "http=" << context.httpBase << "\nhttps=" << context.httpsBase
              << "\nca=" << options.dir << "/ca.pem\npublisher=" << publisherKey << "\nready"
              << std::endl;

    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) == 0 && (received == SIGINT || received == SIGTERM))
            break;
    }
    stop.stop();
    http.stop();
    https.stop();
    httpThread.join();
    httpsThread.join();
    return 0;
}
