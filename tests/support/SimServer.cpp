/*
 * Runs the service simulator as a child process and lets a test steer and inspect it. The
 * constructor spawns it and reads its base URLs and publisher key from its standard output; the
 * destructor stops and reaps it. In between, files written under its folder set hosted content and
 * update replies, while HTTP requests read or clear its request record, which the usage and funnel
 * readers filter.
 */
#include "tests/support/SimServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/ExecutablePath.h"

extern char** environ;

namespace bltest {
namespace {

constexpr int kStartTimeoutMs = 20000;

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A plain request to the simulator's control endpoints; empty text on failure.
std::string Fetch(const std::string& url, bool post) {
    std::string body;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Even an empty body makes libcurl send a POST; without this option the request would be a
    // GET.
    if (post)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // An HTTP error status such as 404 still gives CURLE_OK, so its body is returned without a
    // test failure.
    if (code != CURLE_OK) {
        ADD_FAILURE() << "simulator request " << url << " failed: " << curl_easy_strerror(code);
    }
    return body;
}

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

SimServer::SimServer() {
    std::string binary = std::string(BL_BIN_DIR) + "/bl-sim";
    int pipeFds[2];
    int lifelineFds[2];
    // Close-on-exec leaves the simulator only the copies made on its standard streams. Otherwise
    // it would inherit the write end of its own standard input and never see end of file when the
    // test dies.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    if (pipe2(lifelineFds, O_CLOEXEC) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        ADD_FAILURE() << "pipe failed";
        return;
    }
    // The simulator's standard input is a pipe only this process holds open: if the test dies
    // without its clean-up (a sanitizer halting it, a crash), the simulator ends too instead of
    // keeping the test's output open and the test runner waiting.
    lifeline_ = lifelineFds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, lifelineFds[0], STDIN_FILENO);
    std::string simDir = dir();
    std::vector<char*> argv = {binary.data(), const_cast<char*>("--dir"), simDir.data(),
                               const_cast<char*>("--end-with-stdin"), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept this write end open, the read below could not report end of file after
    // the simulator ended, and the loop would wait out its full time.
    close(pipeFds[1]);
    close(lifelineFds[0]);
    // pid_ is still -1 here, so ok() is false and the destructor has no process to stop.
    if (spawned != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "cannot start " << binary;
        return;
    }
    pid_ = pid;
    // Read the start lines until "ready" (or the simulator ends, or the time is up).
    std::string output;
    // One deadline covers the whole start: each poll gets only the time left, so after 15 s it
    // waits at most 5000 ms more.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    bool ready = false;
    while (!ready) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{pipeFds[0], POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[512];
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
        // Searches all the text so far, since a read may stop in the middle of a line. The leading
        // newline means "ready" counts only after an earlier line.
        ready = output.find("\nready\n") != std::string::npos;
    }
    close(pipeFds[0]);
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        // The equals sign keeps the prefixes apart: a line starting with "https=" does not match
        // "http=". The offset 5 is the length of "http=".
        if (line.rfind("http=", 0) == 0)
            httpBase_ = line.substr(5);
        if (line.rfind("https=", 0) == 0)
            httpsBase_ = line.substr(6);
        if (line.rfind("publisher=", 0) == 0)
            publisherKey_ = line.substr(10);
        start = end + 1;
    }
    // Clearing the base URLs makes ok() false even if they arrived without "ready". pid_ is kept,
    // so the destructor still stops the process.
    if (!ready || !ok()) {
        ADD_FAILURE() << "bl-sim did not start; output: " << output;
        httpBase_.clear();
        httpsBase_.clear();
    }
}

SimServer::~SimServer() {
    if (executableOverridden_)
        platform::SetExecutablePathForTesting("");
    if (lifeline_ >= 0)
        close(lifeline_);
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // The simulator ends its stalls at once on SIGTERM; a bounded wait guards against a hang.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        usleep(50 * 1000);
    }
    // Reached after 100 tries 50 ms apart, about 5 s. The final waitpid reaps the killed process
    // so that no zombie remains.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string SimServer::putFile(const std::string& name, const std::string& content) const {
    std::string path = dir() + "/files/" + name;
    WriteText(path, content);
    return path;
}

std::string SimServer::putSparseFile(const std::string& name, long long size) const {
    std::string path = dir() + "/files/" + name;
    WriteText(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
    return path;
}

void SimServer::setUpdateReply(const std::string& text) const {
    WriteText(dir() + "/update/reply.xml", text);
}

void SimServer::setUpdateMode(const std::string& mode) const {
    std::error_code ignored;
    // Removes a fixed reply left by setUpdateReply, so that it does not stay beside the new mode;
    // a missing file is no error.
    std::filesystem::remove(dir() + "/update/reply.xml", ignored);
    WriteText(dir() + "/update/mode", mode);
}

void SimServer::setUpdatePackage(const std::string& name) const {
    WriteText(dir() + "/update/package", name);
}

// The file written by setUpdatePackage stays, so a chosen package outlasts this call.
void SimServer::clearUpdateReply() const {
    std::error_code ignored;
    std::filesystem::remove(dir() + "/update/reply.xml", ignored);
    std::filesystem::remove(dir() + "/update/mode", ignored);
}

Json::Value SimServer::requests(const std::string& pathPrefix) const {
    std::string url = httpBase_ + "/_sim/requests";
    if (!pathPrefix.empty()) {
        CURL* curl = curl_easy_init();
        // Escaping keeps a character such as '&' in the prefix from ending the query value.
        // Without a curl handle the URL keeps no filter and asks for the whole record.
        char* escaped = curl != nullptr ? curl_easy_escape(curl, pathPrefix.c_str(), 0) : nullptr;
        if (escaped != nullptr)
            url += std::string("?path=") + escaped;
        curl_free(escaped);
        curl_easy_cleanup(curl);
    }
    Json::Value list(Json::arrayValue);
    std::string text = Fetch(url, false);
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &list, &errors)) {
        ADD_FAILURE() << "bad request record: " << errors;
    }
    return list;
}

void SimServer::reset() const {
    Fetch(httpBase_ + "/_sim/reset", true);
}

std::vector<SimServer::UsageEvent> SimServer::usageEvents() const {
    std::vector<UsageEvent> events;
    for (const Json::Value& request : requests("/g/collect")) {
        // The dots belong to flat key names, not to nested objects. A missing parameter reads as
        // null and becomes an empty string, so the event is still listed.
        const Json::Value& query = request["query"];
        events.push_back({query["ep.bl_category"].asString(), query["en"].asString(),
                          query["ep.bl_label"].asString()});
    }
    return events;
}

std::vector<std::string> SimServer::usageLabels(const std::string& action,
                                                const std::string& category) const {
    std::vector<std::string> labels;
    for (const UsageEvent& event : usageEvents()) {
        if (event.action == action && (category.empty() || event.category == category)) {
            labels.push_back(event.label);
        }
    }
    return labels;
}

std::vector<std::string> SimServer::funnelActions() const {
    std::vector<std::string> actions;
    // Expects one space on each side of the colon and captures up to the next quote. Only the
    // first match in a request counts; a body without one adds nothing.
    const std::regex action(R"re("event_action" : "([^"]*)")re");
    for (const Json::Value& request : requests("/collect")) {
        std::smatch match;
        const std::string body = request["body"].asString();
        if (std::regex_search(body, match, action)) {
            actions.push_back(match[1]);
        }
    }
    return actions;
}

std::string SimServer::writeSettings(const std::string& executablePath,
                                     const std::string& settingsLines) const {
    std::string https = httpsBase_;
    std::string http = httpBase_;
    std::string text = "[Settings]\n" + settingsLines;
    // The caller's last line may lack its newline: "TestEnv=1" gets one here, so that the next
    // section header starts on its own line.
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    text += "\n[Services]\n";
    for (const char* key :
         {"UpdateService", "ExceptionService", "ContentService", "ContentServiceTest", "KitService",
          "KitServiceSpecial", "FunnelCollector", "FunnelCollectorTest", "Ga4Collect"}) {
        text += std::string(key) + " = " + https + "\n";
    }
    for (const char* key : {"UpdateServiceTest", "GeoJsonService", "GeoCsvService", "WebLogService",
                            "ServiceAddress"}) {
        text += std::string(key) + " = " + http + "\n";
    }
    text += "ContentSigningKey = bl-sim-test-key1\n";  // the simulator's content key
    text += "CaBundle = " + caPath() + "\n";
    std::string path =
        (std::filesystem::path(executablePath).parent_path() / "bl_downloader.cfg").string();
    WriteText(path, text);
    return path;
}

void SimServer::useForThisProcess(const std::string& settingsLines) {
    std::string executable = dir_.file("app/bl-downloader");
    // The settings file is in place before the path points beside it. Only the file's folder is
    // created, not the executable, and the flag makes the destructor undo just an override made
    // here.
    writeSettings(executable, settingsLines);
    platform::SetExecutablePathForTesting(executable);
    executableOverridden_ = true;
}

}  // namespace bltest
