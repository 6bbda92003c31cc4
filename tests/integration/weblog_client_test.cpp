// The web statistics client against the simulated statistics services.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/MachineIdentity.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"
#include "weblog/CurlHttpClient.h"
#include "weblog/InternetGet.h"
#include "weblog/WebLog.h"

namespace {

// Replaces earlier content and closes the file at once, so whoever reads it next sees the whole
// text.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A listener that stands in for a proxy: it keeps the first line of each request it receives
// and closes the connection without an answer.
class RecordingProxy {
public:
    // The port is left at 0 in the zeroed address, so the system picks a free one and getsockname
    // reads it back. Listening starts before the constructor returns, so a client can connect
    // straight away.
    RecordingProxy() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 8) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // ADD_FAILURE is used because a fatal assertion cannot be used in a constructor. After
            // the early return the port stays 0 and no thread runs.
            ADD_FAILURE() << "no listening socket";
            return;
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the socket and the port have their final values; serve() can then
        // read socket_ without the lock.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown makes a blocked accept fail, which ends serve() and lets the join return. The
    // join has to come before the members go away, because the thread uses lock_ and lines_.
    ~RecordingProxy() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        // False when the constructor gave up; joining a thread that was never started would throw.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, since the serving thread may add a line at any moment.
    std::vector<std::string> firstLines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    // Handles one connection at a time and runs until accept fails, which the destructor brings
    // about.
    void serve() {
        for (;;) {
            const int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::string received;
            char buffer[4096];
            // TCP may deliver the line in several pieces, so reading goes on until a line end is
            // seen or the peer closes.
            while (received.find("\r\n") == std::string::npos) {
                const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0) {
                    break;
                }
                received.append(buffer, static_cast<size_t>(count));
            }
            ::close(connection);
            std::lock_guard<std::mutex> guard(lock_);
            // Without a line end, find gives npos and substr keeps all that was received, so a
            // connection that sends nothing is recorded as an empty line.
            lines_.push_back(received.substr(0, received.find("\r\n")));
        }
    }

    int socket_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Guards lines_, the one member that both threads use while the server runs.
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Malformed text makes the extraction throw, which ends the test as a failure.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

// Runs every test in its own working folder, with its own registry store and fixed machine
// facts, against a fresh simulator.
class WebLogClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        sim.useForThisProcess();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(work.path());
        setenv("BL_REGISTRY_DIR", registry.path().c_str(), 1);
        // Fixed facts make the derived ids predictable: the client id is the number in hex
        // followed by the last text, 1234ABCD0A1B2C3D4E5F, and the uid is the MD5 of "1234-ABCD".
        platform::SetMachineFactsForTesting(
            platform::MachineFacts{"1234-ABCD", 0x1234ABCDu, "0A1B2C3D4E5F"});
    }
    // Undoes the process-wide settings while the temporary folders still exist.
    void TearDown() override {
        platform::SetMachineFactsForTesting(std::nullopt);
        unsetenv("BL_REGISTRY_DIR");
        std::filesystem::current_path(previousFolder);
    }
    // A later choice for the same service replaces the earlier one. The tests use a status such as
    // "500", "drop", "hang:" with a number, or "body:" followed by the reply text.
    void choose(const std::string& service, const std::string& behaviour) {
        std::filesystem::create_directories(sim.dir() + "/stats");
        writeText(sim.dir() + "/stats/" + service, behaviour);
    }
    // Reads the store in the registry folder directly instead of asking the client, so it shows
    // what was really saved. A missing key and a missing value both give nullopt, which compares
    // unequal to any string.
    std::optional<std::string> registryValue(const wchar_t* name) {
        const platform::RegistryStore store(registry.path());
        platform::RegKey key;
        std::wstring text;
        if (store.openKey(platform::RegHive::LocalMachine, L"SOFTWARE\\GuidGuidold", &key) != 0 ||
            store.queryString(key, name, &text) != 0) {
            return std::nullopt;
        }
        return platform::Narrow(text);
    }

    bltest::SimServer sim;
    bltest::TempDir work;
    bltest::TempDir registry;
    std::filesystem::path previousFolder;
};

}  // namespace

TEST_F(WebLogClientTest, Ga4EventIsPostedWithTheClientIdAndTheEncodedFragment) {
    WebLog client;
    EXPECT_EQ(client.SendGA4Event("&tid=G-1&ep.cd7=Windows 10 64bit&ep.cd8=1"), 0);
    // An empty or null fragment is refused before anything is sent; the single recorded post below
    // confirms it.
    EXPECT_EQ(client.SendGA4Event(""), -2);
    EXPECT_EQ(client.SendGA4Event(nullptr), -2);

    const Json::Value posts = sim.requests("/g/collect");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["method"], "POST");
    EXPECT_EQ(posts[0]["scheme"], "https");
    // Spaces in the fragment become %20, while its & and = stay as separators.
    EXPECT_EQ(posts[0]["target"].asString(),
              "/g/collect?v=2&cid=1234ABCD0A1B2C3D4E5F&tid=G-1&ep.cd7=Windows%2010%2064bit"
              "&ep.cd8=1");
    EXPECT_EQ(posts[0]["headers"]["Content-Type"], "application/json; charset=utf-8");
    // The event travels entirely in the address, so the body is empty.
    EXPECT_EQ(posts[0]["bodySize"], 0);

    choose("ga4", "200");
    // A plain 200 counts as a rejection here, not as success.
    EXPECT_EQ(client.SendGA4Event("&en=x"), -1);
    choose("ga4", "drop");
    EXPECT_EQ(client.SendGA4Event("&en=x"), -3);
}

TEST_F(WebLogClientTest, FunnelReportGoesToTheCollectorWithTheRunAndMachineIds) {
    WebLog client;
    const std::string payload = R"({"product": "P", "pid": 188, "actions": {"event_action": "A"}})";
    EXPECT_EQ(client.SoftDataReport(payload.c_str()), 0);
    // Text that is not JSON is still reported, with the common block filled in and a pid of 0.
    EXPECT_EQ(client.SoftDataReport("not json"), 0);
    choose("funnel", "500");
    // The result is the status less 200, so 500 gives 300.
    EXPECT_EQ(client.SoftDataReport(payload.c_str()), 300);

    const Json::Value posts = sim.requests("/collect");
    ASSERT_EQ(posts.size(), 3u);
    const Json::Value first = parse(posts[0]["body"].asString());
    const Json::Value second = parse(posts[1]["body"].asString());
    unsigned char digest[16];
    unsigned int length = 0;
    // Computes the expected uid independently of the client; 9 is the length of the text, and MD5
    // fills all 16 bytes.
    EVP_Digest("1234-ABCD", 9, digest, &length, EVP_md5(), nullptr);
    char expectedUid[33];
    for (int i = 0; i < 16; ++i) {
        // Each step writes two hex digits and a terminating zero that the next step overwrites.
        // The last one starts at 30 and ends at 32, exactly filling the 33 characters.
        std::snprintf(expectedUid + 2 * i, 3, "%02x", digest[i]);
    }
    EXPECT_EQ(first["common"]["uid"], expectedUid);
    EXPECT_EQ(first["common"]["session_id"].asString().size(), 32u);
    // The session id belongs to the client object's run, so two reports from it share one.
    EXPECT_EQ(second["common"]["session_id"], first["common"]["session_id"]);
    EXPECT_EQ(first["common"]["pid"], 188);
    EXPECT_EQ(second["common"]["pid"], 0);
    EXPECT_EQ(first["actions"]["event_action"], "A");
    EXPECT_EQ(posts[0]["headers"]["Content-Type"], "application/json; charset=utf-8");

    // A file named "test" in the working folder switches to the test collector.
    writeText(work.file("test"), "");
    // Replaces the 500 chosen above, which would otherwise make this report return 300 too.
    choose("funnel", "");
    EXPECT_EQ(client.SoftDataReport(payload.c_str()), 0);
    EXPECT_EQ(sim.requests("/collector").size(), 1u);
}

TEST_F(WebLogClientTest, ProxyFileRoutesBothPostsThroughTheProxy) {
    RecordingProxy proxy;
    // The leading spaces and the words after the address check that only the address itself is
    // taken from the file.
    writeText(work.file("proxy.txt"), "  " + proxy.address() + "  other words\n");
    WebLog client;
    EXPECT_EQ(client.SendGA4Event("&en=x"), -3);  // the proxy closes without an answer
    EXPECT_NE(client.SoftDataReport("{}"), 0);
    const std::string tunnel = "CONNECT " + sim.httpsBase().substr(8) + " HTTP/1.1";
    // Exactly two tunnels: the client makes one attempt for each post, and repeating is left to
    // its caller.
    EXPECT_EQ(proxy.firstLines(), (std::vector<std::string>{tunnel, tunnel}));
    EXPECT_EQ(sim.requests("/g/collect").size(), 0u);

    writeText(work.file("proxy.txt"), "");
    // A new client is made after the file was emptied; whether a running client would notice the
    // change is not tested.
    WebLog direct;
    EXPECT_EQ(direct.SendGA4Event("&en=x"), 0);
}

TEST_F(WebLogClientTest, NewIdentityIsMadeAndStoredThenQueriedOnTheNextRun) {
    const char* guid = nullptr;
    const char* userId = nullptr;
    {
        // The inner scope destroys the first client before the second is made, as between two runs
        // of the program.
        WebLog client;
        ASSERT_EQ(client.GetUserInfo(&guid, &userId), 0);
        ASSERT_NE(guid, nullptr);
        EXPECT_EQ(std::string(userId), "1001");
        EXPECT_EQ(std::string(guid).size(), 36u);
        EXPECT_EQ(registryValue(L"guid"), std::string(guid));
        EXPECT_EQ(registryValue(L"user_id"), "1001");
    }
    // A new identity costs one address lookup and one /csv request. QueryUser is not asked,
    // because there is no stored guid to ask about yet.
    EXPECT_EQ(sim.requests("/downloads/service/softwarelog.txt").size(), 1u);
    EXPECT_EQ(sim.requests("/csv").size(), 1u);
    EXPECT_EQ(sim.requests("/QueryUser").size(), 0u);

    // Taken from the registry as a string, since guid was handed out by a client that no longer
    // exists.
    const std::string stored = *registryValue(L"guid");
    WebLog again;
    ASSERT_EQ(again.GetUserInfo(&guid, &userId), 0);
    EXPECT_EQ(std::string(guid), stored);
    // The user id now comes from the service's answer, in place of the 1001 that a new identity
    // starts with.
    EXPECT_EQ(std::string(userId), "20001");
    const Json::Value queries = sim.requests("/QueryUser");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["query"]["guid"], stored);
}

TEST_F(WebLogClientTest, ServiceAddressFileChoosesTheWebLogServiceOnlyWhenItIsAnAddress) {
    const platform::RegistryStore store(registry.path());
    platform::RegKey key;
    // A stored identity is needed first: without one the client would make a new identity and
    // never call QueryUser, the request whose address is checked here.
    ASSERT_EQ(store.createKey(platform::RegHive::LocalMachine, L"SOFTWARE\\GuidGuidold", &key), 0);
    store.setValue(key, L"guid", platform::RegValue::String(L"G-1"));
    store.setValue(key, L"user_id", platform::RegValue::String(L"7"));

    const char* guid = nullptr;
    const char* userId = nullptr;
    // The line end after the address must be dropped by the client, or the path counted below
    // would not match.
    choose("address", "body:" + sim.httpBase() + "/elsewhere\n");
    WebLog moved;
    moved.GetUserInfo(&guid, &userId);
    // The simulator has no service there: three attempts, then the identity stays unresolved.
    EXPECT_EQ(sim.requests("/elsewhere/QueryUser").size(), 3u);

    for (const std::string& body : {std::string("body:<html>see http docs</html>"),
                                    std::string("body:"), std::string("404")}) {
        // Clears the request record so that the count of 1 holds for each body on its own.
        sim.reset();
        choose("address", body);
        WebLog client;
        client.GetUserInfo(&guid, &userId);
        // None of the three replies is usable as an address: one merely contains "http", one is
        // empty and one is an error. The client then stays with its configured service.
        EXPECT_EQ(sim.requests("/QueryUser").size(), 1u) << body;
    }
}

TEST_F(WebLogClientTest, WithoutNetworkANewIdentityIsStillMade) {
    // Every service on a port where nothing listens.
    bltest::TempDir app;
    const std::string dead = "http://127.0.0.1:9";
    writeText(app.file("bl_downloader.cfg"), "[Services]\nServiceAddress = " + dead +
                                                 "\nWebLogService = " + dead +
                                                 "\nGeoCsvService = " + dead + "\n");
    platform::SetExecutablePathForTesting(app.file("bl-downloader"));
    WebLog client;
    const char* guid = nullptr;
    const char* userId = nullptr;
    // The guid and the user id 1001 are made locally and stored, so success does not depend on a
    // service answering.
    EXPECT_EQ(client.GetUserInfo(&guid, &userId), 0);
    EXPECT_EQ(std::string(userId), "1001");
    EXPECT_EQ(registryValue(L"guid"), std::string(guid));
    // The identity exists by now, so this -1 comes from the failed delivery.
    EXPECT_EQ(client.AddUserLog(10201, 1, "", 188, 1033, 5, "", "", 0, 0), -1);
}

TEST_F(WebLogClientTest, WebLogRecordCarriesEightDigitValuesAndEncodedTexts) {
    WebLog client;
    const char* guid = nullptr;
    const char* userId = nullptr;
    EXPECT_EQ(client.AddUserLog(10201, 1, "", 188, 1033, 5, "", "", 0, 0), -1);  // no identity
    client.GetUserInfo(&guid, &userId);
    // A zero operation id is refused, and in the next line a zero software id; the empty record
    // below shows that neither reached the network.
    EXPECT_EQ(client.AddUserLog(0, 1, "", 188, 1033, 5, "", "", 0, 0), -1);
    EXPECT_EQ(client.AddUserLog(10201, 1, "", 0, 1033, 5, "", "", 0, 0), -1);
    EXPECT_EQ(sim.requests("/AddUserLog").size(), 0u);

    EXPECT_EQ(client.AddUserLog(10201, 1, "a b&c=d", 188, 1033, 5, "1.0", "x@y", 3, 4), 0);
    const Json::Value records = sim.requests("/AddUserLog");
    ASSERT_EQ(records.size(), 1u);
    const Json::Value& query = records[0]["query"];
    EXPECT_EQ(query["USER_ID"], "1001");
    // Numbers are padded with zeros to eight digits, 10201 becoming 00010201, whereas USER_ID goes
    // out as stored.
    EXPECT_EQ(query["OP_ID"], "00010201");
    EXPECT_EQ(query["SoftWareID"], "00000188");
    EXPECT_EQ(query["LanguageId"], "00001033");
    EXPECT_EQ(query["SiteID"], "00000005");
    EXPECT_EQ(query["Result"], "00000001");
    EXPECT_EQ(query["ActivityID"], "00000003");
    // The query is already decoded here. The text comes back whole because its & and = were
    // escaped; unescaped they would have split it into another parameter.
    EXPECT_EQ(query["ResultData"], "a b&c=d");
    // Location, City and OutIP are not arguments of the call; the client adds them.
    EXPECT_EQ(query["Location"], "United States");
    EXPECT_EQ(query["City"], "Mountain View");
    EXPECT_EQ(query["OutIP"], "127.0.0.1");
    EXPECT_EQ(query["UseTime"], "");
    // The raw target shows what the decoded query hides: the order of the fields, the @ sent as
    // %40, and UseTime present without a value.
    const std::string target = records[0]["target"].asString();
    EXPECT_NE(target.find("&OP_ID=00010201&SoftWareID=00000188&RegEmail=x%40y&UseTime=&"),
              std::string::npos);

    choose("adduserlog", "body:");
    // An answer without content counts as a failure even though the request itself went through.
    EXPECT_EQ(client.AddUserLog(10201, 1, "", 188, 1033, 5, "", "", 0, 0), -1);
}

TEST_F(WebLogClientTest, PostRepliesAreBoundedAlsoWhenTheyInflate) {
    // kept is the number of zero bytes that GetResponse must return; code is the libcurl result.
    struct Case {
        std::string path;
        std::string body;
        int code;
        size_t kept;
    };
    // 23 is CURLE_WRITE_ERROR, libcurl's result when the receiving callback refuses data. The
    // bound applies to the inflated size, and a reply that exceeds it leaves nothing behind, not a
    // truncated part.
    const Case cases[] = {
        {"/gzip/zeros/1000", "", 0, 1000},     // gzip is accepted
        {"/gzip/zeros/268435456", "", 23, 0},  // 256 MiB from a few hundred KiB on the wire
        {"/collect", "{}", 23, 0},             // a plain reply of 4 MiB
    };
    choose("funnel", "body:" + std::string(4 * 1024 * 1024, '\0'));
    for (const Case& c : cases) {
        CurlHttpClient client;
        EXPECT_EQ(client.Post(sim.httpUrl(c.path), "X-Test: 1", c.body), c.code) << c.path;
        // The expected string is built with its length, so zero bytes are counted instead of
        // ending the comparison.
        EXPECT_EQ(client.GetResponse(), std::string(c.kept, '\0')) << c.path;
    }
    const Json::Value requests = sim.requests("/gzip/");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["headers"]["Accept-Encoding"].asString(), "gzip");
}

TEST_F(WebLogClientTest, HangingServicesAreCutOffByTheTimeOuts) {
    choose("funnel", "hang:20000");
    choose("address", "hang:20000");
    CurlHttpClient client;
    client.SetTimeouts(2, 2);
    // 28 is CURLE_OPERATION_TIMEDOUT.
    EXPECT_EQ(client.Post(sim.httpUrl("/collect"), "Content-Type:application/json", "{}"), 28);
    std::string body;
    // No limit is passed here, so this relies on the function's own time-outs.
    EXPECT_EQ(weblog::InternetGet(sim.httpUrl("/downloads/service/softwarelog.txt"), body), -1);
}

// A reply that keeps coming, a little at a time, never trips the stall rule: the overall limit
// ends it, and nothing of it is kept.
TEST_F(WebLogClientTest, TricklingReplyIsCutOffByTheTimeLimit) {
    sim.putFile("trickle.txt", std::string(64 * 1024, 'x'));
    // Text placed in front shows two things: a failed call leaves the string untouched, and a
    // successful one appends to it.
    std::string body = "kept";
    // 200 bytes a second: over five minutes for the whole reply.
    EXPECT_EQ(weblog::InternetGet(sim.httpUrl("/fault/rate=200/files/trickle.txt"), body, 2000),
              -1);
    EXPECT_EQ(body, "kept");
    // The request did arrive, so the -1 above is a transfer that was cut off and not a failed
    // connection.
    EXPECT_FALSE(sim.requests("/fault/rate=200/files/trickle.txt").empty());
    // The limit leaves a reply that arrives in time alone.
    EXPECT_EQ(weblog::InternetGet(sim.httpUrl("/files/trickle.txt"), body, 2000), 0);
    // The 4 bytes of "kept" plus the 65536 of the file.
    EXPECT_EQ(body.size(), 4 + 64 * 1024u);
}

TEST_F(WebLogClientTest, FailedPostsAreWrittenToTheLogsFolderOnlyWhenItExists) {
    const std::string logs =
        std::filesystem::path(platform::ExecutablePath()).parent_path() / "Logs";
    CurlHttpClient client;
    // 7 is CURLE_COULDNT_CONNECT. The failed post must not create the folder itself.
    EXPECT_EQ(client.Post("http://127.0.0.1:9/collect", "X: y", ""), 7);
    EXPECT_FALSE(std::filesystem::exists(logs));

    std::filesystem::create_directories(logs);
    // The same failure as before; the folder's existence is the one thing that has changed.
    EXPECT_EQ(client.Post("http://127.0.0.1:9/collect", "X: y", ""), 7);
    const std::string text = bltest::ReadFile(logs + "/.log");
    EXPECT_EQ(text.front(), '[');
    // The number in brackets is the code that Post returned. What stands between the opening
    // bracket and this text is not checked.
    EXPECT_NE(text.find("] Failed to perform request [7]\n"), std::string::npos);
}
