// ctest-labels: tsan
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "src/usage/GaLogFile.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// A statistics client that records what it is given and answers with fixed results.
class FakeClient : public IWebLog {
public:
    // String literals are handed out, so both pointers stay valid for the whole run and nobody has
    // to free them.
    int GetUserInfo(const char** guid, const char** userId) override {
        *guid = "guid";
        *userId = "1001";
        return 0;
    }
    int SoftDataReport(const char* json) override {
        // The gate comes before the guard because waitForGate locks the same non-recursive mutex;
        // taking the guard first would deadlock.
        waitForGate();
        std::lock_guard<std::mutex> guard(lock);
        // The text is copied into a string before the result is returned, so a failed attempt is
        // recorded too. The retry tests count attempts this way.
        funnels.emplace_back(json);
        return funnelResult;
    }
    int SendGA4Event(const char* fragment) override {
        waitForGate();
        std::lock_guard<std::mutex> guard(lock);
        fragments.emplace_back(fragment);
        return ga4Result;
    }
    int AddUserLog(int, int, const char*, int, int, int, const char*, const char*, int,
                   int) override {
        return -1;
    }

    // Needs no notification, because closing the gate cannot release anyone. A send that has
    // already passed the gate still goes on.
    void closeGate() {
        std::lock_guard<std::mutex> guard(lock);
        gateOpen = false;
    }
    void openGate() {
        {
            // The inner scope releases the mutex before notify_all, so a woken sender can take it
            // at once. More than one sender can be parked here, hence notify_all and not
            // notify_one.
            std::lock_guard<std::mutex> guard(lock);
            gateOpen = true;
        }
        gateChanged.notify_all();
    }
    // Returns a copy made under the lock, so a test can walk through it while a sender thread is
    // still appending.
    std::vector<std::string> sentFragments() {
        std::lock_guard<std::mutex> guard(lock);
        return fragments;
    }
    std::vector<std::string> sentFunnels() {
        std::lock_guard<std::mutex> guard(lock);
        return funnels;
    }

    // Guards the gate flag and both vectors. The two results below are read under it but set by
    // the tests without it, so change them only before a send starts or after a waiting send has
    // returned.
    std::mutex lock;
    int ga4Result = 0;
    int funnelResult = 0;

private:
    void waitForGate() {
        std::unique_lock<std::mutex> guard(lock);
        // The wait releases the mutex, which lets openGate and the readers above get in. The
        // predicate returns at once when the gate is open and ignores spurious wakeups.
        gateChanged.wait(guard, [this] { return gateOpen; });
    }

    std::condition_variable gateChanged;
    bool gateOpen = true;
    std::vector<std::string> fragments;
    std::vector<std::string> funnels;
};

// Supplies the values that reach a funnel payload through the window: version 3.1.0, and index 1,
// which the harness maps to "ja".
class FakeWindow : public IUserLogWindow {
public:
    std::wstring userLogProductVersion() const override { return L"3.1.0"; }
    int userLogLanguageIndex() const override { return 1; }
};

// Owns everything the log's callbacks touch. The lambdas capture this, so a harness must outlive
// each log built from it; the tests declare it first, so that it is destroyed last.
struct Harness {
    explicit Harness(bool autoRun = false) : autoRunOn(autoRun) {}

    UserLogEnvironment environment() {
        UserLogEnvironment env;
        env.toolsVersion = "2.5.0.1";
        // The payload tests expect "x7Qp2" from this name, the part between the last underscore
        // and the dot.
        env.executableFileName = "snapword_kelvo_x7Qp2.exe";
        env.osLabel = "Windows 10 64bit";
        // Split at the underscore: "English" becomes cd6 and "United States" becomes cd5 in a GA4
        // fragment.
        env.localeName = "English_United States";
        env.autoRun = [this] { return autoRunOn; };
        // Read under dateLock and returned as a copy, because a test moves the date between runs
        // and the log may ask from another thread.
        env.today = [this] {
            std::lock_guard<std::mutex> guard(dateLock);
            return today;
        };
        // Echoes the site id, which makes it visible in the output: "channel0" before InitUserLog,
        // "channel2" after a call with site id 2.
        env.packageChannel = [](int siteId, const std::string&) {
            return "channel" + std::to_string(siteId);
        };
        env.languageCode = [](int index) { return index == 1 ? "ja" : "en"; };
        env.ga4MeasurementId = [] { return std::string("G-TEST"); };
        // Hands out the same client on each call, so whatever is sent ends up in one pair of
        // vectors, even over several logs.
        env.createClient = [this]() -> IWebLog* {
            ++clientsCreated;
            return &client;
        };
        // Must not delete: the client is a member of the harness, not a heap object.
        env.destroyClient = [](IWebLog*) {};
        return env;
    }

    FakeClient client;
    bool autoRunOn;
    std::atomic<int> clientsCreated{0};
    std::mutex dateLock;
    UserLogDate today{2026, 12, 15};
};

// The stream operator of JsonCpp throws on malformed text, so a broken payload fails the test
// instead of passing as an empty value.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

}  // namespace

// Four threads add 25 records each to both queues at the same time. The order of arrival is left
// open; what counts is that none of the 100 labels is lost or doubled.
TEST(UserLogQueueTest, EveryRecordIsDeliveredOnceWhenTheServicesAnswer) {
    Harness harness;
    CSingleUserLog log(harness.environment());
    std::vector<std::thread> emitters;
    for (int t = 0; t < 4; ++t) {
        emitters.emplace_back([&log, t] {
            for (int i = 0; i < 25; ++i) {
                // Labels are unique because 25 is below 100: thread 2 uses 200 to 224 and thread 3
                // uses 300 to 324.
                const std::string label = std::to_string(t * 100 + i);
                EXPECT_EQ(log.AddGA4Log("Download", "Step", label.c_str(), false), 0);
                EXPECT_EQ(log.AddUserLog_funnelEx("Download", "Step", "n", label, false, false), 0);
            }
        });
    }
    // The emitters borrow log by reference and must be done before the wait below, or records
    // could still arrive while the senders are finishing.
    for (auto& emitter : emitters) {
        emitter.join();
    }
    EXPECT_TRUE(log.WaitThreadForExit());

    // A multiset keeps duplicates, so a label delivered twice makes the comparison fail; a plain
    // set would hide it.
    std::multiset<std::string> ga4Labels;
    for (const std::string& fragment : harness.client.sentFragments()) {
        // 13 is the length of "&ep.bl_label=", so at points to the first character of the label,
        // which runs up to the next '&'.
        const size_t at = fragment.find("&ep.bl_label=") + 13;
        ga4Labels.insert(fragment.substr(at, fragment.find('&', at) - at));
    }
    std::multiset<std::string> funnelLabels;
    for (const std::string& payload : harness.client.sentFunnels()) {
        funnelLabels.insert(parse(payload)["actions"]["n"].asString());
    }
    std::multiset<std::string> expected;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            expected.insert(std::to_string(t * 100 + i));
        }
    }
    EXPECT_EQ(ga4Labels, expected);
    EXPECT_EQ(funnelLabels, expected);
}

// Both adds return 0, since queuing succeeds and the failure happens later in the sender. Each
// record is then tried four times, and its final message is logged twice. A positive code such as
// 300 counts as a failure for funnels, just like -3 for GA4.
TEST(UserLogQueueTest, AFailingRecordIsSentFourTimesThenDroppedWithTwoLogLines) {
    bltest::LogCapture capture;
    Harness harness;
    harness.client.ga4Result = -3;
    harness.client.funnelResult = 300;
    {
        // The scope destroys the log before the counts are checked, so nothing can still be
        // sending or logging at that point.
        CSingleUserLog log(harness.environment());
        EXPECT_EQ(log.AddGA4Log("Download", "2.DownStart", "", false), 0);
        EXPECT_EQ(log.AddUserLog_funnel("CoreFuncEvent", "Downloading", 1, "Download", "DownStart",
                                        "null", false, false),
                  0);
        log.WaitThreadForExit();
    }
    EXPECT_EQ(harness.client.sentFragments().size(), 4u);
    EXPECT_EQ(harness.client.sentFunnels().size(), 4u);
    EXPECT_EQ(capture.countStartingWith(
                  "send ga4 fail in ga4 queue, retry is max, retcode = -3, Download###2.DownStart"),
              2);
    EXPECT_EQ(capture.countStartingWith(
                  "send funnel fail in funnel queue, retry is max, retcode = 300, ###"),
              2);
}

// With the wait flag set, the caller gets the client's own code back instead of the 0 for
// "queued". There are three attempts and one log line here, against four attempts and two lines
// for a queued record.
TEST(UserLogQueueTest, WaitingSendTriesThreeTimesAndReturnsTheClientsResult) {
    bltest::LogCapture capture;
    Harness harness;
    harness.client.ga4Result = -3;
    harness.client.funnelResult = 300;
    CSingleUserLog log(harness.environment());
    EXPECT_EQ(log.AddGA4Log("Download", "7.ProgramLaunch", "", true), -3);
    EXPECT_EQ(log.AddUserLog_funnelEx("Download", "DownloadSuccess", "", "", true, false), 300);
    EXPECT_EQ(harness.client.sentFragments().size(), 3u);
    EXPECT_EQ(harness.client.sentFunnels().size(), 3u);
    EXPECT_EQ(capture.countStartingWith("send ga4 fail, bWait = true, retry is max, retcode = -3, "
                                        "Download###7.ProgramLaunch"),
              1);
    EXPECT_EQ(capture.countStartingWith("send funnel fail, bWait = true, retry is max, retcode = "
                                        "300, Download###DownloadSuccess"),
              1);
    // Safe to change without the lock because both waiting sends have returned. The next send
    // succeeds at its first attempt, which adds one fragment to the three failed ones and makes
    // four.
    harness.client.ga4Result = 0;
    EXPECT_EQ(log.AddGA4Log("Download", "7.ProgramLaunch", "", true), 0);
    EXPECT_EQ(harness.client.sentFragments().size(), 4u);
}

// Autorun makes each sending method return -99, whether it would wait or queue, and the client
// sees nothing. InitUserLog still writes today's date to galog.json.
TEST(UserLogQueueTest, AutoRunSendsNothingButStillKeepsTheDayFile) {
    // Declared before the log so that the folder still exists while the log is in use.
    bltest::TempDir dir;
    Harness harness(/*autoRun=*/true);
    {
        CSingleUserLog log(harness.environment());
        log.InitUserLog(1, 2, 3, "Snapword", "https://x/p.exe", false, platform::Widen(dir.path()),
                        7, nullptr);
        EXPECT_EQ(log.AddGA4Log("Download", "1.Launch", "", false), -99);
        EXPECT_EQ(log.AddGA4Log("Download", "1.Launch", "", true), -99);
        EXPECT_EQ(log.AddUserLog(0, "x", false, 0, nullptr, nullptr, nullptr), -99);
        EXPECT_EQ(log.AddUserLog_funnel("", "", 0, "a", "b", "c", true, false), -99);
        EXPECT_EQ(log.AddUserLog_funnelEx("a", "b", "k", "v", false, false), -99);
        EXPECT_TRUE(log.WaitThreadForExit());
    }
    EXPECT_TRUE(harness.client.sentFragments().empty());
    EXPECT_TRUE(harness.client.sentFunnels().empty());
    // Searches the raw text, so it also depends on the writer's spacing around the colon. The 15
    // is the day of the harness's default date.
    EXPECT_NE(bltest::ReadFile(dir.file("galog.json")).find("\"day\" : 15"), std::string::npos);
}

TEST(UserLogQueueTest, EmittersDoNotWaitForAStuckSender) {
    Harness harness;
    // Closed before the log exists, so that the very first send already blocks.
    harness.client.closeGate();
    CSingleUserLog log(harness.environment());
    // Senders are held at the gate while 100 records are added. If an add waited for its send,
    // this loop would hang rather than fail an assertion.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(log.AddGA4Log("Download", "3.Downloading...", "First", false), 0);
        ASSERT_EQ(log.AddUserLog_funnelEx("Download", "SliceDownloading", "", "", false, false), 0);
    }
    // The gate has to open before the wait, as the senders cannot finish while they are parked in
    // the client.
    harness.client.openGate();
    log.WaitThreadForExit();
    EXPECT_EQ(harness.client.sentFragments().size(), 50u);
    EXPECT_EQ(harness.client.sentFunnels().size(), 50u);
}

// A factory that returns null leaves nothing to send with. A waiting call reports this as -1,
// while a queued call still returns 0 because the caller cannot learn the outcome. The final wait
// shows that the undeliverable record does not block the shutdown.
TEST(UserLogQueueTest, WithoutAClientWaitingSendsReturnMinusOne) {
    Harness harness;
    UserLogEnvironment env = harness.environment();
    env.createClient = []() -> IWebLog* { return nullptr; };
    CSingleUserLog log(std::move(env));
    EXPECT_EQ(log.AddGA4Log("a", "b", "c", true), -1);
    EXPECT_EQ(log.AddUserLog_funnelEx("a", "b", "k", "v", true, false), -1);
    EXPECT_EQ(log.AddGA4Log("a", "b", "c", false), 0);  // queued, then discarded by the sender
    EXPECT_TRUE(log.WaitThreadForExit());
}

// Looks at the fragment text without sending it. Before InitUserLog the defaults show: SEO, site
// id 0, an empty cd4 and cd8=1. The action appears twice, as bl_action and as the event name en.
TEST(UserLogQueueTest, Ga4FragmentCarriesTheEventAndTheEightParameters) {
    Harness harness;
    CSingleUserLog log(harness.environment());
    EXPECT_EQ(log.BuildGa4Fragment("Download", "1.Launch", ""),
              "&tid=G-TEST&ep.bl_productname=Downloader&ep.bl_productversion=2.5.0.1"
              "&ep.bl_category=Download&ep.bl_action=1.Launch&ep.bl_label=&en=1.Launch"
              "&ep.cd1=2.5.0.1&ep.cd2=SEO&ep.cd3=channel0&ep.cd4=&ep.cd5=United States"
              "&ep.cd6=English&ep.cd7=Windows 10 64bit&ep.cd8=1");

    // The second argument is the site id that becomes channel2. After this call cd2 is PPC, cd4
    // carries the product name and cd8 is 0.
    log.InitUserLog(5, 2, 1033, "Kelvo Snapword", "https://dl/x.exe", true, L"", 188, nullptr);
    const std::string fragment = log.BuildGa4Fragment("Other", "SetPath", "");
    EXPECT_NE(fragment.find("&ep.cd2=PPC&ep.cd3=channel2&ep.cd4=Kelvo Snapword&"),
              std::string::npos);
    EXPECT_NE(fragment.find("&ep.cd8=0"), std::string::npos);

    // An oversized label is cut so that the fragment stays within 4095 bytes, never between
    // the bytes of one character.
    const std::string huge(5000, 'x');
    // Each 'x' is one byte and needs no escape, so the cut can fill the limit exactly: 5000 bytes
    // of label give a fragment of 4095.
    EXPECT_EQ(log.BuildGa4Fragment("Other", "Big", huge).size(), 4095u);
    const std::string wide = std::string(4070, 'x') + "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";
    const std::string cut = log.BuildGa4Fragment("", "", wide);
    EXPECT_LE(cut.size(), 4095u);
    EXPECT_EQ(platform::Narrow(platform::Widen(cut)), cut);

    // A value from a server (a CDN header as label) cannot add or change a parameter.
    EXPECT_NE(log.BuildGa4Fragment("Download", "3.CDNStatus", "LAX/HIT&tid=X&en=y%z")
                  .find("&ep.bl_label=LAX/HIT%26tid%3dX%26en%3dy%25z&en=3.CDNStatus&"),
              std::string::npos);
    // Spaces, slashes and dots pass through unchanged. The space is turned into %20 only later, by
    // WebLog::EncodeGa4Fragment.
    EXPECT_EQ(CSingleUserLog::Ga4Value("plain text/1.2"), "plain text/1.2");

    UserLogEnvironment env = harness.environment();
    // Without an underscore there is nothing to split, so both country and language become
    // Unknown. Autorun is on as well, which shows that it stops sending but not the building of a
    // fragment.
    env.localeName = "Neutral";
    env.autoRun = [] { return true; };
    CSingleUserLog noCountry(std::move(env));
    EXPECT_NE(noCountry.BuildGa4Fragment("a", "b", "c").find("&ep.cd5=Unknown&ep.cd6=Unknown&"),
              std::string::npos);
}

TEST(UserLogQueueTest, CrossEndIdComesFromTheExecutableName) {
    // The last underscore counts, so "kelvo" is not part of the first id. The name must also
    // contain a dot: "setup_abc" gives nothing, while "a.b_c" gives "c" although its dot stands
    // before the underscore. In "_.exe" nothing lies between the two.
    const std::pair<const char*, const char*> cases[] = {
        {"snapword_kelvo_x7Qp2.exe", "x7Qp2"},
        {"setup.exe", ""},
        {"setup_abc", ""},
        {"a.b_c", "c"},
        {"_.exe", ""},
    };
    for (const auto& [name, id] : cases) {
        EXPECT_EQ(CSingleUserLog::CrossEndIdOf(name), id) << name;
    }
}

// Sends one funnel before InitUserLog and two after it, then checks them by position, so the queue
// must keep the order in which they were added.
TEST(UserLogQueueTest, FunnelPayloadsDescribeTheEventAndTheRun) {
    bltest::TempDir dir;
    Harness harness;
    FakeWindow window;
    CSingleUserLog log(harness.environment());
    // Empty event type and function name: the type falls back to "event", and core_func_name and
    // func_step are left out instead of being written empty.
    EXPECT_EQ(log.AddUserLog_funnel("", "", 0, "CorePublicModule", "Start", "null", false, false),
              0);
    log.InitUserLog(5, 8, 1033, "Kelvo Snapword", "https://dl/x.exe", true,
                    platform::Widen(dir.path()), 188, &window);
    // The last argument is true here and the payload gets kit_type 2. With false it is 1 after
    // InitUserLog and 0 before it.
    log.AddUserLog_funnel("CoreFuncEvent", "Md5Check", 2, "Download", "Md5CheckFinsh", "null",
                          false, true);
    // A pair with an empty key is dropped. The actions object therefore has four members, the CDN
    // entry and three others, and not five.
    log.AddUserLog_funnelEx("Download", "DownloadConfigReady",
                            {{"DownloadConfigReadyCDN", "ali"}, {"", "dropped"}}, false, false);
    log.WaitThreadForExit();

    const std::vector<std::string> sent = harness.client.sentFunnels();
    // Must be an ASSERT: the index accesses below would run past the end if fewer payloads had
    // arrived.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].back(), '\n');
    EXPECT_NE(sent[0].find("\n\t\"actions\" : "), std::string::npos);  // tab-indented

    // Version and language come from the window, so they are empty until InitUserLog passes one.
    // The two ids come from the executable name and are there from the start.
    const Json::Value before = parse(sent[0]);
    EXPECT_EQ(before["actions"]["event_type"], "event");
    EXPECT_FALSE(before["actions"].isMember("core_func_name"));
    EXPECT_FALSE(before["actions"].isMember("func_step"));
    EXPECT_EQ(before["is_new"], 0);
    EXPECT_EQ(before["product_version"], "");
    EXPECT_EQ(before["tools_lang"], "");
    EXPECT_EQ(before["cross_end_id"], "x7Qp2");
    EXPECT_EQ(before["rnclid"], "x7Qp2");
    EXPECT_EQ(before["kit_type"], 0);

    const Json::Value step = parse(sent[1]);
    EXPECT_EQ(step["actions"]["core_func_name"], "Md5Check");
    EXPECT_EQ(step["actions"]["func_step"], 2);
    EXPECT_EQ(step["actions"]["event_type"], "CoreFuncEvent");
    EXPECT_EQ(step["is_new"], 1);
    EXPECT_EQ(step["product"], "Kelvo Snapword");
    EXPECT_EQ(step["product_version"], "3.1.0");
    EXPECT_EQ(step["tools_lang"], "ja");
    EXPECT_EQ(step["kit_type"], 2);
    EXPECT_EQ(step["pid"], 188);
    EXPECT_EQ(step["source_type"], "downloader");

    const Json::Value extended = parse(sent[2]);
    EXPECT_EQ(extended["actions"]["DownloadConfigReadyCDN"], "ali");
    EXPECT_EQ(extended["actions"].size(), 4u);
    EXPECT_EQ(extended["kit_type"], 1);
}

// GA4 error events also produce funnel records. The first error of a kind adds a CoreFuncStart at
// step 0, and later ones only count up: DL008 is step 1, DL010 step 2. The second kind has a
// counter of its own. Close ends both sequences, so four calls give 2 starts, 3 errors and 2 ends,
// seven funnels in all.
TEST(UserLogQueueTest, FlowErrorsOpenASequenceThatCloseEnds) {
    Harness harness;
    CSingleUserLog log(harness.environment());
    log.AddGA4Log("Other", "FlowError", "DL008", false);
    log.AddGA4Log("Other", "FlowError", "DL010", false);
    log.AddGA4Log("Other", "FlowErrorIsChToolKitErrorCode", "DL011", false);
    log.AddGA4Log("CrashRate", "Close", "close02", false);
    log.WaitThreadForExit();

    std::vector<std::string> steps;
    for (const std::string& payload : harness.client.sentFunnels()) {
        const Json::Value root = parse(payload);
        const Json::Value& actions = root["actions"];
        steps.push_back(actions["core_func_name"].asString() + " " +
                        std::to_string(actions["func_step"].asInt()) + " " +
                        actions["event_action"].asString() + " " +
                        std::to_string(root["kit_type"].asInt()));
    }
    const std::vector<std::string> expected = {
        "FlowError 0 CoreFuncStart 0",
        "FlowError 1 DL008 0",
        "FlowError 2 DL010 0",
        "FlowIsChToolKitError 0 CoreFuncStart 0",
        "FlowIsChToolKitError 1 DL011 2",
        "FlowError 0 CoreFuncEnd 0",
        "FlowIsChToolKitError 0 CoreFuncEnd 0",
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(harness.client.sentFragments().size(), 4u);
}

TEST(UserLogQueueTest, IsNewFollowsTheDayFileOverThreeDays) {
    bltest::TempDir dir;
    Harness harness;
    // One call stands for one run of the program on the given date. Only the folder and the client
    // live on between runs.
    const auto startOn = [&](UserLogDate date) {
        {
            std::lock_guard<std::mutex> guard(harness.dateLock);
            harness.today = date;
        }
        CSingleUserLog log(harness.environment());
        log.InitUserLog(1, 1, 1, "p", "u", false, platform::Widen(dir.path()), 1, nullptr);
        log.AddUserLog_funnelEx("Download", "DownloadEnvReady", "", "", false, false);
        log.WaitThreadForExit();
        // The client collects the payloads of all runs, so back() is the one from this run. That
        // holds only because the wait above has delivered it.
        return parse(harness.client.sentFunnels().back())["is_new"].asInt();
    };
    EXPECT_EQ(startOn({2026, 12, 15}), 1);  // no file yet
    EXPECT_EQ(startOn({2026, 12, 15}), 0);
    EXPECT_EQ(startOn({2026, 12, 16}), 1);
    // The third run rewrote the date from 15 to 16 and had to leave the other members of the file
    // alone.
    const Json::Value file = parse(bltest::ReadFile(dir.file("galog.json")));
    EXPECT_EQ(file["day"], 16);
    EXPECT_EQ(file["version"], "2.5.0.1");  // kept across the rewrite of the date
}

TEST(GaLogFileTest, UnusualFilesAreReadAsEmptyAndOtherMembersKept) {
    bltest::TempDir dir;
    const UserLogDate today{2026, 12, 15};
    // The flag is true when the stored date does not count as today. Strings and missing members
    // are no date, while 2026.0 is accepted as a whole number. 4294969322 is 2^32 + 2026: cut to
    // 32 bits it would read as 2026 and pass for today.
    const std::pair<const char*, bool> cases[] = {
        {"not json at all", true},
        {"[1, 2, 3]", true},
        {"{\"year\": \"2026\", \"month\": \"12\", \"day\": \"15\"}", true},
        {"{\"year\": 2026, \"month\": 12}", true},
        {"{\"year\": 2026, \"month\": 12, \"day\": 15, \"keep\": [1]}", false},
        {"{\"year\": 2026.0, \"month\": 12, \"day\": 15}", false},
        // Numbers beyond an int are not a date (the file is outside input).
        {"{\"year\": 2026, \"month\": 9223372036854775807, \"day\": 15}", true},
        {"{\"year\": 2026, \"month\": 12, \"day\": 18446744073709551615}", true},
        {"{\"year\": -9223372036854775808, \"month\": 12, \"day\": 15}", true},
        {"{\"year\": 4294969322.0, \"month\": 12, \"day\": 15}", true},
    };
    // Each case overwrites the same file, so none sees the result of the one before. Whatever was
    // in it, the file must afterwards be an object holding today's date.
    for (const auto& [content, newToday] : cases) {
        const std::string path = dir.write("galog.json", content);
        EXPECT_EQ(GaLogFile(path).CheckNewToday(today), newToday) << content;
        const Json::Value after = parse(bltest::ReadFile(path));
        EXPECT_TRUE(after.isObject()) << content;
        EXPECT_EQ(after["day"], 15) << content;
    }
    const std::string path = dir.write("galog.json", "{\"other\": \"x\", \"version\": \"1.0\"}");
    GaLogFile(path).RecordVersion("2.5.0.1");
    const Json::Value recorded = parse(bltest::ReadFile(path));
    EXPECT_EQ(recorded["version"], "2.5.0.1");
    EXPECT_EQ(recorded["other"], "x");
    // Both searches must stop at the same place: the first line break is followed by three spaces
    // and a quote, which is the indentation of the first member.
    EXPECT_EQ(bltest::ReadFile(path).find("\n   \""), bltest::ReadFile(path).find('\n'));
}
