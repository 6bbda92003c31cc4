// ctest-labels: tsan
// The usage queue with the real statistics client, delivering to the simulated services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ExecutablePath.h"
#include "platform/Text.h"
#include "src/usage/SingleUserLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

// The working folder and the environment variable belong to the whole process, so TearDown puts
// them back before the temporary folders, which are members, are destroyed.
class UserLogDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(work.path());
        setenv("BL_REGISTRY_DIR", registry.path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BL_REGISTRY_DIR");
        std::filesystem::current_path(previousFolder);
    }
    void choose(const std::string& service, const std::string& behaviour) {
        std::filesystem::create_directories(sim.dir() + "/stats");
        // The temporary stream closes at the end of the statement, so the behaviour is on disk
        // before the next request is made.
        std::ofstream(sim.dir() + "/stats/" + service) << behaviour;
    }
    // A run of the queue: a few events of each kind, then the wait at process end.
    void runOnce() {
        CSingleUserLog log(UserLogEnvironment::Default());
        log.InitUserLog(7, 2, 1033, "Kelvo Snapword", "https://dl.example/p.exe", false,
                        platform::Widen(work.path()), 188, nullptr);
        // Three rounds with one record of each kind; the counts in the tests below are multiples
        // of this 3.
        for (int i = 0; i < 3; ++i) {
            const std::string label = "L" + std::to_string(i);
            EXPECT_EQ(log.AddGA4Log("Download", "1.Launch", label.c_str(), false), 0);
            EXPECT_EQ(log.AddUserLog_funnel("CoreFuncEvent", "BeforeDownload", i, "Download",
                                            "Launch", "null", false, false),
                      0);
        }
        // The requests are counted after this returns. Without the wait, records could still be
        // queued and the counts would depend on timing.
        EXPECT_TRUE(log.WaitThreadForExit());
    }

    bltest::SimServer sim;
    bltest::TempDir work;
    bltest::TempDir registry;
    std::filesystem::path previousFolder;
};

}  // namespace

TEST_F(UserLogDeliveryTest, EveryRecordReachesItsServiceOnce) {
    sim.useForThisProcess();
    runOnce();
    const Json::Value ga4 = sim.requests("/g/collect");
    // Asserted because the loop indexes three entries.
    ASSERT_EQ(ga4.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Json::Value& query = ga4[i]["query"];
        EXPECT_EQ(query["en"], "1.Launch");
        EXPECT_EQ(query["ep.bl_category"], "Download");
        EXPECT_EQ(query["ep.cd2"], "PPC");
        EXPECT_EQ(query["ep.cd4"], "Kelvo Snapword");
    }
    // The filter matches from the start of the path: the three /g/collect requests are not counted
    // here.
    EXPECT_EQ(sim.requests("/collect").size(), 3u);
    // The sender's warm-up resolved the identity first.
    EXPECT_EQ(sim.requests("/downloads/service/softwarelog.txt").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(work.file("galog.json")));
}

TEST_F(UserLogDeliveryTest, RejectedRecordsAreSentFourTimesThenDropped) {
    bltest::LogCapture capture;
    sim.useForThisProcess();
    choose("ga4", "500");
    choose("funnel", "503");
    runOnce();
    // Each record is sent once and retried three times, so 3 records make 12 requests.
    EXPECT_EQ(sim.requests("/g/collect").size(), 12u);
    EXPECT_EQ(sim.requests("/collect").size(), 12u);
    // Six lines for three records, two for each. The -1 is the client's code for a reply with the
    // wrong status, as opposed to -3 for no reply.
    EXPECT_EQ(capture.countStartingWith(
                  "send ga4 fail in ga4 queue, retry is max, retcode = -1, Download###1.Launch"),
              6);
    // The funnel code is the HTTP status less 200, so 503 is logged as 303.
    EXPECT_EQ(capture.countStartingWith(
                  "send funnel fail in funnel queue, retry is max, retcode = 303, ###"),
              6);
}

TEST_F(UserLogDeliveryTest, UnreachableServicesEndInTheFailureLinesAndTheWaitReturns) {
    bltest::LogCapture capture;
    bltest::TempDir app;
    const std::string dead = "http://127.0.0.1:9";
    // The settings file is looked up beside the executable, so it is written into the folder that
    // the path set below points to.
    std::ofstream(app.file("bl_downloader.cfg"))
        << "[Services]\nGa4Collect = " << dead << "\nFunnelCollector = " << dead
        << "\nServiceAddress = " << dead << "\nWebLogService = " << dead
        << "\nGeoCsvService = " << dead << "\n";
    platform::SetExecutablePathForTesting(app.file("bl-downloader"));
    runOnce();
    // The path override is process-wide and must not outlive this test. runOnce() uses EXPECT
    // checks, so a failed one still gets here.
    platform::SetExecutablePathForTesting("");
    EXPECT_EQ(capture.countStartingWith("send ga4 fail in ga4 queue, retry is max, retcode = -3, "),
              6);
    // Here the code is libcurl's own: 7 is CURLE_COULDNT_CONNECT.
    EXPECT_EQ(capture.countStartingWith(
                  "send funnel fail in funnel queue, retry is max, retcode = 7, ###"),
              6);
    EXPECT_EQ(capture.countStartingWith("CSingleUserLog WaitThreadForExit"), 1);
}

TEST_F(UserLogDeliveryTest, AutoRunSendsNothingAtAll) {
    sim.useForThisProcess("AutoRun=1\n");
    CSingleUserLog log(UserLogEnvironment::Default());
    // With AutoRun set, -99 comes back instead of the 0 of an accepted record, for either value of
    // the last flag.
    EXPECT_EQ(log.AddGA4Log("Download", "1.Launch", "", false), -99);
    EXPECT_EQ(log.AddGA4Log("Download", "7.ProgramLaunch", "", true), -99);
    EXPECT_EQ(log.AddUserLog_funnelEx("Download", "DownloadEnvReady", "", "", true, false), -99);
    EXPECT_TRUE(log.WaitThreadForExit());
    // No filter is given, so this also rules out the identity lookups that an ordinary run makes.
    EXPECT_EQ(sim.requests().size(), 0u);
}
