// The service simulator (build/bin/bl-sim) for a test: started in a fresh folder in the
// constructor, stopped in the destructor. Offers the base URLs, files to host, the update
// service's reply, the request record, and the settings file that points a program at it.
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace bltest {

class SimServer {
public:
    // Starts the simulator and waits for its "ready" line; a failure is reported to GoogleTest
    // and leaves ok() false.
    SimServer();
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    bool ok() const { return pid_ > 0 && !httpBase_.empty() && !httpsBase_.empty(); }
    const std::string& httpBase() const { return httpBase_; }    // "http://127.0.0.1:P"
    const std::string& httpsBase() const { return httpsBase_; }  // "https://127.0.0.1:Q"
    std::string httpUrl(const std::string& path) const { return httpBase_ + path; }
    std::string httpsUrl(const std::string& path) const { return httpsBase_ + path; }
    // The test CA that signed the server certificate (PEM).
    std::string caPath() const { return dir_.file("sim/ca.pem"); }
    // The simulator's --dir.
    std::string dir() const { return dir_.file("sim"); }
    // The SHA-256 of the key that signed the trusted demo packages (a new key per start), as a
    // product file's Publisher_key_sha256 names it; empty without demo packages.
    const std::string& publisherKey() const { return publisherKey_; }

    // Hosts `content` at /files/<name>; returns the file's path.
    std::string putFile(const std::string& name, const std::string& content) const;
    // Hosts a sparse file of `size` zero bytes at /files/<name>; returns the file's path.
    std::string putSparseFile(const std::string& name, long long size) const;

    // The update service's reply: a fixed text ({base}, {http}, {https} replaced), a mode
    // ("valid", "decl", "attr", "malformed", "truncated", "empty", "huge", "binary",
    // "slow:MS", "drop", or a status such as "404"), or the package its valid reply names.
    void setUpdateReply(const std::string& text) const;
    void setUpdateMode(const std::string& mode) const;
    void setUpdatePackage(const std::string& name) const;
    // Back to the valid reply (removes reply.xml and mode).
    void clearUpdateReply() const;

    // The request record (GET /_sim/requests), optionally only paths starting with a prefix.
    Json::Value requests(const std::string& pathPrefix = "") const;
    // Clears the record and the simulator's counters (POST /_sim/reset).
    void reset() const;

    // What the statistics services received, read from the request record, in order.
    struct UsageEvent {
        std::string category;
        std::string action;
        std::string label;
    };
    // The analytics events (/g/collect).
    std::vector<UsageEvent> usageEvents() const;
    // The labels of the analytics events of `action` (and of `category`, when one is given).
    std::vector<std::string> usageLabels(const std::string& action,
                                         const std::string& category = "") const;
    // The funnel collector's event actions (/collect).
    std::vector<std::string> funnelActions() const;

    // Writes bl_downloader.cfg beside `executablePath` (creating its folder): every service of
    // [Services] on the simulator (its https or http base, as the service's scheme), CaBundle
    // the test CA, and `settingsLines` (e.g. "TestEnv=1\n") as the [Settings] section.
    // Returns the settings file's path.
    std::string writeSettings(const std::string& executablePath,
                              const std::string& settingsLines = "") const;
    // writeSettings beside a fake executable in this fixture's folder, then
    // platform::SetExecutablePathForTesting to it; cleared again in the destructor.
    void useForThisProcess(const std::string& settingsLines = "");

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int lifeline_ = -1;  // write end of the simulator's standard input
    std::string httpBase_;
    std::string httpsBase_;
    std::string publisherKey_;
    bool executableOverridden_ = false;
};

}  // namespace bltest
