// ctest-labels: tsan
// The download engine against the simulator: whole downloads through the front end, with the
// faults a package server or the network can show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/RandomAccessFile.h"
#include "platform/Text.h"
#include "src/engine/CDownloadTaskManager.h"
#include "src/engine/DownLoadImpl.h"
#include "src/engine/RecordedDigests.h"
#include "tests/support/FakeNetworkStatus.h"
#include "tests/support/FakeTickClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kMiB = 1048576;

std::string Content(int64_t size, unsigned seed = 1) {
    std::string content(static_cast<size_t>(size), '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : content) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return content;
}

class RecordingOwner : public IDownloadProgressOwner {
public:
    void onDownloadProgress(int64_t done, int64_t total, void* reserved) override {
        calls.push_back({done, total});
        EXPECT_EQ(reserved, nullptr);
    }
    std::vector<std::pair<int64_t, int64_t>> calls;
};

// The "from" offsets of the ranged GETs the simulator saw for `path`, in order.
std::vector<int64_t> RangeStarts(const bltest::SimServer& sim, const std::string& path) {
    std::vector<int64_t> starts;
    for (const auto& request : sim.requests(path)) {
        const std::string range = request["headers"].get("Range", "").asString();
        if (request["method"].asString() == "GET" && range.rfind("bytes=", 0) == 0) {
            starts.push_back(std::stoll(range.substr(6)));
        }
    }
    return starts;
}

// The ranged GETs the simulator saw for `path`: first and last byte asked, and the client port
// of the connection that carried each.
struct RangedRequest {
    int64_t first = 0;
    int64_t last = 0;
    int port = 0;
};
std::vector<RangedRequest> RangedRequests(const bltest::SimServer& sim, const std::string& path) {
    std::vector<RangedRequest> ranged;
    for (const auto& request : sim.requests(path)) {
        const std::string range = request["headers"].get("Range", "").asString();
        const size_t dash = range.find('-');
        if (request["method"].asString() == "GET" && range.rfind("bytes=", 0) == 0 &&
            dash != std::string::npos) {
            ranged.push_back({std::stoll(range.substr(6)), std::stoll(range.substr(dash + 1)),
                              request["remotePort"].asInt()});
        }
    }
    return ranged;
}

bool AnyRequestSpansSegments(const std::vector<RangedRequest>& ranged) {
    return std::any_of(ranged.begin(), ranged.end(),
                       [](const RangedRequest& r) { return r.last - r.first + 1 > kMiB; });
}

// The complete segments of the resume file beside `package`: first and last byte of each.
std::vector<std::pair<int64_t, int64_t>> CompleteSegments(const std::string& package) {
    std::vector<std::pair<int64_t, int64_t>> kept;
    CDownloadTaskManager plan("", package, package + ".xml");
    if (plan.readTaskFile()) {
        for (size_t i = 0; i < plan.allTasks().size(); ++i) {
            const CDownloadTask* task = plan.downloadTask(i);
            if (task->isComplete()) {
                kept.emplace_back(task->StartPos, task->dataEnd() - 1);
            }
        }
    }
    return kept;
}

// A copy of bl-fetch whose settings file is the simulator's (not one in the build).
std::string FetchTool(const bltest::SimServer& sim, const bltest::TempDir& dir) {
    const std::string fetch = dir.file("bl-fetch");
    if (!std::filesystem::exists(fetch)) {
        std::filesystem::copy_file(std::string(BL_BIN_DIR) + "/bl-fetch", fetch);
        sim.writeSettings(fetch);
    }
    return fetch;
}

// Starts bl-fetch with `arguments` (output dropped); its process id.
pid_t StartFetch(const std::string& fetch, const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(fetch.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(fetch.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

class DownloadEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        // Unattended: the engine's usage events are not sent anywhere.
        sim.useForThisProcess("AutoRun=1\n");
    }
    int download(const std::string& url, bool checkMinSize = true, int workers = 4,
                 const std::vector<std::string>& mirrors = {}) {
        CDownLoadImpl impl(&owner);
        impl.setWorkerCount(workers);
        std::vector<std::wstring> wide;
        for (const std::string& mirror : mirrors) {
            wide.push_back(platform::Widen(mirror));
        }
        impl.setMirrors(wide);
        const int result = impl.SuperDownloadFile(platform::Widen(url), platform::Widen(package),
                                                  cdnReport, true, checkMinSize);
        servedMost = platform::Narrow(impl.servedMostUrl());
        bytesPerSource.clear();
        for (const auto& [address, bytes] : impl.bytesPerSource()) {
            bytesPerSource.push_back(bytes);
        }
        return result;
    }
    std::string md5() const { return CDownLoadImpl::fileMD5(package); }

    bltest::SimServer sim;
    bltest::TempDir dir;
    bltest::InstalledFakeNetworkStatus network{true};
    std::string package = dir.file("package.exe");
    std::string cdnReport;
    std::string servedMost;
    std::vector<int64_t> bytesPerSource;
    RecordingOwner owner;
};

TEST_F(DownloadEngineTest, DownloadsOverHttpsAndReportsProgress) {
    const std::string content = Content(5 * kMiB + 123);
    sim.putFile("pkg.exe", content);
    bltest::LogCapture log;
    ASSERT_EQ(download(sim.httpsUrl("/files/pkg.exe")), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(package), content);
    EXPECT_EQ(log.countStartingWith(" Average speed: "), 1);
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(owner.calls.back().second, static_cast<int64_t>(content.size()));

    // The requests tile the package: each byte asked for once, the last range one past the end.
    std::vector<RangedRequest> ranged = RangedRequests(sim, "/files/pkg.exe");
    std::sort(ranged.begin(), ranged.end(),
              [](const RangedRequest& a, const RangedRequest& b) { return a.first < b.first; });
    int64_t next = 0;
    for (const RangedRequest& r : ranged) {
        EXPECT_EQ(r.first, next);
        EXPECT_EQ(r.first % kMiB, 0);
        next = r.last + 1;
    }
    EXPECT_EQ(next, static_cast<int64_t>(content.size()) + 1);

    // A second run resumes the complete plan: nothing is requested, progress is reported once.
    sim.reset();
    owner.calls.clear();
    bltest::LogCapture again;
    ASSERT_EQ(download(sim.httpsUrl("/files/pkg.exe")), EC_SUCCESS);
    EXPECT_TRUE(RangeStarts(sim, "/files/pkg.exe").empty());
    EXPECT_EQ(owner.calls,
              (std::vector<std::pair<int64_t, int64_t>>{{content.size(), content.size()}}));
    EXPECT_EQ(again.countStartingWith(" Average speed: "), 0);
}

TEST_F(DownloadEngineTest, SegmentFaultsAreRetriedWithoutCorruptingThePackage) {
    struct Case {
        const char* fault;
        bool continuesAfterWrittenBytes;  // else the same range is asked again (nothing written)
    };
    // times=2: the length probe takes the first turn, the first segment request the second.
    const Case cases[] = {
        {"drop=300000,times=2", true},
        {"total=999,times=2", false},
        {"ignore_range=1,times=2", false},
    };
    const std::string content = Content(3 * kMiB + 7);
    sim.putFile("pkg.exe", content);
    for (const Case& c : cases) {
        sim.reset();
        std::filesystem::remove(package);
        std::filesystem::remove(package + ".xml");
        const std::string path = std::string("/fault/") + c.fault + "/files/pkg.exe";
        ASSERT_EQ(download(sim.httpUrl(path), true, 1), EC_SUCCESS) << c.fault;
        EXPECT_EQ(bltest::ReadFile(package), content) << c.fault;
        const std::vector<int64_t> starts = RangeStarts(sim, path);
        ASSERT_GE(starts.size(), 2u) << c.fault;
        EXPECT_EQ(starts[0], 0) << c.fault;
        // The retry of the first segment: after its written bytes, or from its start again.
        if (c.continuesAfterWrittenBytes) {
            EXPECT_EQ(std::count(starts.begin(), starts.end(), 300000), 1) << c.fault;
            EXPECT_EQ(std::count(starts.begin(), starts.end(), 0), 1) << c.fault;
        } else {
            EXPECT_EQ(std::count(starts.begin(), starts.end(), 0), 2) << c.fault;
        }
    }
}

TEST_F(DownloadEngineTest, HostileServersGetNothingWrongWrittenOrReportedAsSuccess) {
    struct Case {
        const char* fault;
        int result;
        const char* logged;     // a line that shows the fault was noticed ("" for none)
        size_t maxSecondRange;  // most requests for the segment at 1 MiB
    };
    const Case cases[] = {
        // Header names in lower case, as modern proxies send them, with HEAD refused too.
        {"lower_headers=1,head_status=405", EC_SUCCESS, " Header probe without length", 1},
        // A URL signed for GET only: HEAD gets 403, a ranged GET of byte 0 names the length.
        {"head_status=403", EC_SUCCESS, " Header probe without length", 1},
        // A 206 for another range: refused before a byte is written, then asked again.
        {"shift=1000,at=1048576,times=1", EC_SUCCESS, " HeaderCallback error4:", 2},
        // A status that will not change ends the download instead of hammering the server.
        {"status=403,at=1048576", EC_DOWNLOAD_INCOMPLETE, " [Error]: segment 2 refused", 1},
        {"status=404,at=1048576", EC_DOWNLOAD_INCOMPLETE, " [Error]: segment 2 refused", 1},
        // A passing failure is retried after a pause.
        {"status=503,at=1048576,times=2", EC_SUCCESS, "", 3},
    };
    const std::string content = Content(3 * kMiB + 11, 3);
    sim.putFile("pkg.exe", content);
    for (const Case& c : cases) {
        sim.reset();
        std::filesystem::remove(package);
        std::filesystem::remove(package + ".xml");
        const std::string path = std::string("/fault/") + c.fault + "/files/pkg.exe";
        bltest::LogCapture log;
        // One worker per segment: the segment at 1 MiB is the first of a request of its own.
        EXPECT_EQ(download(sim.httpUrl(path), true, 3), c.result) << c.fault;
        const std::string written = bltest::ReadFile(package);
        if (c.result == EC_SUCCESS) {
            EXPECT_TRUE(written == content) << c.fault;
        } else {
            // Whatever was written is the server's bytes at their own offsets.
            ASSERT_EQ(written.size(), content.size()) << c.fault;
            for (int64_t segment : {int64_t{0}, 2 * kMiB}) {
                const std::string_view got(written.data() + segment, kMiB);
                const std::string_view want(content.data() + segment, kMiB);
                EXPECT_TRUE(got == want || got == std::string(kMiB, '\0')) << c.fault;
            }
            EXPECT_TRUE(std::string_view(written.data() + kMiB, kMiB) == std::string(kMiB, '\0'))
                << c.fault;
        }
        if (*c.logged != '\0') {
            EXPECT_GE(log.countStartingWith(c.logged), 1) << c.fault;
        }
        const std::vector<int64_t> starts = RangeStarts(sim, path);
        EXPECT_LE(std::count(starts.begin(), starts.end(), kMiB), c.maxSecondRange) << c.fault;
        EXPECT_GE(std::count(starts.begin(), starts.end(), kMiB), 1) << c.fault;
    }
}

TEST_F(DownloadEngineTest, PlanIsTrustedOnlyWithItsPackageAndAFailedCheckDropsIt) {
    const std::string content = Content(3 * kMiB + 1, 5);
    sim.putFile("pkg.exe", content);
    const std::string url = sim.httpUrl("/files/pkg.exe");
    ASSERT_EQ(download(url), EC_SUCCESS);
    const std::wstring expected = platform::Widen(md5());

    // A cleaner removed the package but left its complete plan.
    std::filesystem::remove(package);
    sim.reset();
    ASSERT_EQ(download(url), EC_SUCCESS);
    EXPECT_TRUE(bltest::ReadFile(package) == content);

    // Bytes went bad on disk: the check fails, and the next attempt downloads them again.
    {
        std::string bad = content;
        bad[kMiB + 5] ^= 0x55;
        dir.write("package.exe", bad);
    }
    EXPECT_EQ(CDownLoadImpl::checkMD5(platform::Widen(package), expected, expected, L""), 0);
    EXPECT_FALSE(std::filesystem::exists(package + ".xml"));
    sim.reset();
    ASSERT_EQ(download(url), EC_SUCCESS);
    EXPECT_EQ(CDownLoadImpl::checkMD5(platform::Widen(package), expected, expected, L""), 1);
    EXPECT_TRUE(std::filesystem::exists(package + ".xml"));

    // A link planted at the package's name is never written through.
    const std::string victim = dir.file("victim");
    dir.write("victim", std::string(content.size(), 'v'));
    std::filesystem::remove(package);
    std::filesystem::create_symlink(victim, package);
    sim.reset();
    EXPECT_EQ(download(url), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(victim), std::string(content.size(), 'v'));
    EXPECT_FALSE(std::filesystem::is_symlink(package));
    EXPECT_TRUE(bltest::ReadFile(package) == content);
}

TEST_F(DownloadEngineTest, FetchToolWithAWrongMd5DownloadsAgainNextTime) {
    const std::string content = Content(2 * kMiB + 3, 11);
    sim.putFile("pkg.exe", content);
    const std::string fetch = dir.file("bl-fetch");
    std::filesystem::copy_file(std::string(BL_BIN_DIR) + "/bl-fetch", fetch);
    sim.writeSettings(fetch);
    const std::string url = sim.httpUrl("/files/pkg.exe");
    const auto run = [&](const std::string& md5) {
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            execl(fetch.c_str(), fetch.c_str(), url.c_str(), package.c_str(), "--md5", md5.c_str(),
                  nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string wrong(32, '0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        sim.reset();
        EXPECT_EQ(run(wrong), 2) << attempt;
        EXPECT_FALSE(std::filesystem::exists(package + ".xml")) << attempt;
        EXPECT_EQ(RangeStarts(sim, "/files/pkg.exe").size(), 2u) << attempt;
    }
    EXPECT_EQ(run(CDownLoadImpl::fileMD5(sim.dir() + "/files/pkg.exe")), 0);
}

TEST_F(DownloadEngineTest, ResumedSegmentsComeFromThisRunsAddress) {
    const std::string content = Content(3 * kMiB + 9, 9);
    sim.putFile("pkg.exe", content);
    ASSERT_EQ(download(sim.httpUrl("/files/pkg.exe")), EC_SUCCESS);
    // The plan of an earlier run: segment 2 missing, every address long dead.
    CDownloadTaskManager plan(sim.httpUrl("/files/pkg.exe"), package, package + ".xml");
    ASSERT_TRUE(plan.readTaskFile());
    for (size_t i = 0; i < plan.allTasks().size(); ++i) {
        plan.downloadTask(i)->RemotePath = "http://127.0.0.1:1/expired/pkg.exe?sig=old";
    }
    plan.downloadTask(1)->DownloadedPos = plan.downloadTask(1)->StartPos;
    plan.downloadTask(1)->status = TASK_NEW;
    plan.saveTaskFile();
    std::string partial = content;
    std::fill_n(partial.begin() + kMiB, kMiB, '\0');
    dir.write("package.exe", partial);

    sim.reset();
    ASSERT_EQ(download(sim.httpUrl("/files/pkg.exe")), EC_SUCCESS);
    EXPECT_TRUE(bltest::ReadFile(package) == content);
    EXPECT_EQ(RangeStarts(sim, "/files/pkg.exe"), std::vector<int64_t>{kMiB});
}

TEST_F(DownloadEngineTest, FollowsRedirectsThroughBackUrl) {
    const std::string content = Content(2 * kMiB);
    sim.putFile("pkg.exe", content);
    ASSERT_EQ(download(sim.httpUrl("/redirect/2/backurl/files/pkg.exe")), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(package), content);
    EXPECT_EQ(RangeStarts(sim, "/files/pkg.exe").size(), 2u);
}

TEST_F(DownloadEngineTest, EndsOnAStallWhenTheClockShowsThirtySecondsWithoutBytes) {
    sim.putFile("pkg.exe", Content(3 * kMiB));
    bltest::InstalledFakeTickClock clock;
    const std::string path = "/fault/stall=5000,stall_at=0/files/pkg.exe";
    auto result = std::async(std::launch::async, [&] { return download(sim.httpUrl(path)); });
    // Once the segment requests hang, the clock jumps twice: whichever pass of the watch loop
    // saw the last progress, 30 s pass after it.
    for (int i = 0; i < 200 && RangeStarts(sim, path).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.Advance(31000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.Advance(31000);
    EXPECT_EQ(result.get(), EC_NO_SPEED_TIMEOUT);
    // The resume file reflects what was written before the stop.
    CDownloadTaskManager plan(sim.httpUrl("/files/pkg.exe"), package, package + ".xml");
    ASSERT_TRUE(plan.readTaskFile());
    EXPECT_EQ(plan.allTasks().size(), 3u);
    EXPECT_GE(plan.downloadedBytes(), 3);
}

TEST_F(DownloadEngineTest, CdnFailuresAboveThreeTimesTheTasksEndTheDownload) {
    sim.putFile("pkg.exe", Content(2 * kMiB));
    // Names under .localhost reach the loopback; "//dl." makes it a CDN address. Every segment
    // answer names another total, so every segment request fails.
    const std::string port = sim.httpBase().substr(sim.httpBase().rfind(':'));
    bltest::LogCapture log;
    EXPECT_EQ(download("http://dl.localhost" + port + "/fault/total=999/files/pkg.exe"),
              EC_CDN_FAIL);
    // Two workers fail at once, so the count the watch loop sees first is 7 or a little more.
    int failures = 0;
    for (const std::string& message : log.messages()) {
        if (message.rfind(" ---cdn fail:", 0) == 0 && message.size() > 8 &&
            message.compare(message.size() - 8, 8, " > 3 * 2") == 0) {
            failures = std::stoi(message.substr(13));
        }
    }
    EXPECT_EQ(log.countStartingWith(" ---cdn fail:"), 1);
    EXPECT_GT(failures, 6);
}

TEST_F(DownloadEngineTest, NetworkLossEndsTheDownload) {
    sim.putFile("pkg.exe", Content(2 * kMiB));
    network.setAlive(false);
    bltest::LogCapture log;
    EXPECT_EQ(download(sim.httpUrl("/files/pkg.exe")), EC_NETWORK_NOT_ALIVE);
    EXPECT_EQ(log.countStartingWith("network is  no  alive"), 1);
}

TEST_F(DownloadEngineTest, SmallFileFailsOnlyWithTheSizeCheck) {
    const std::string content = Content(500000);
    sim.putFile("small.bin", content);
    EXPECT_EQ(download(sim.httpUrl("/files/small.bin"), true), EC_FILE_TOO_SMALL);
    std::filesystem::remove(package);
    std::filesystem::remove(package + ".xml");
    EXPECT_EQ(download(sim.httpUrl("/files/small.bin"), false), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(package), content);
}

TEST_F(DownloadEngineTest, PartialFileOfAnotherSizeIsDeletedBeforeTheDownload) {
    const std::string content = Content(2 * kMiB + 1);
    sim.putFile("pkg.exe", content);
    dir.write("package.exe", "stale");
    dir.write("package.exe.xml", "<TaskInfo><TasksCount>1</TasksCount></TaskInfo>");
    ASSERT_EQ(download(sim.httpUrl("/files/pkg.exe")), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(package), content);
}

TEST_F(DownloadEngineTest, PartialDownloadSurvivesAnAttemptWhoseProbeFails) {
    sim.putFile("pkg.exe", Content(3 * kMiB));
    dir.write("package.exe", std::string(3 * kMiB, 'x'));
    dir.write("package.exe.xml", "kept");
    EXPECT_EQ(download(sim.httpUrl("/fault/status=500/files/pkg.exe")), EC_GET_CONTENT_LENGTH_FAIL);
    EXPECT_EQ(bltest::ReadFile(package + ".xml"), "kept");
    EXPECT_EQ(std::filesystem::file_size(package), static_cast<uintmax_t>(3 * kMiB));
}

TEST_F(DownloadEngineTest, KilledDownloadResumesToTheRightContent) {
    const std::string content = Content(24 * kMiB + 5, 7);
    sim.putFile("big.bin", content);
    // A copy of the tool, so that its settings file is the test's and not one in the build.
    const std::string fetch = dir.file("bl-fetch");
    std::filesystem::copy_file(std::string(BL_BIN_DIR) + "/bl-fetch", fetch);
    sim.writeSettings(fetch);
    const std::string slow = sim.httpUrl("/fault/rate=2000000/files/big.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execl(fetch.c_str(), fetch.c_str(), slow.c_str(), package.c_str(), nullptr);
        _exit(127);
    }
    // Killed once the resume file shows a third of the package: by then the workers ask for
    // runs of segments.
    for (int i = 0; i < 600; ++i) {
        CDownloadTaskManager plan(slow, package, package + ".xml");
        if (std::filesystem::exists(package + ".xml") && plan.readTaskFile() &&
            plan.downloadedBytes() > 8 * kMiB) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Killed in the middle of requests for runs of segments.
    EXPECT_TRUE(AnyRequestSpansSegments(RangedRequests(sim, "/fault/")));
    std::vector<std::pair<int64_t, int64_t>> kept;  // complete segments: first, last byte
    {
        CDownloadTaskManager plan(slow, package, package + ".xml");
        ASSERT_TRUE(plan.readTaskFile());
        for (size_t i = 0; i < plan.allTasks().size(); ++i) {
            const CDownloadTask* task = plan.downloadTask(i);
            if (task->isComplete()) {
                kept.emplace_back(task->StartPos, task->dataEnd() - 1);
            }
        }
    }
    EXPECT_FALSE(kept.empty());

    sim.reset();
    ASSERT_EQ(download(sim.httpUrl("/files/big.bin")), EC_SUCCESS);
    EXPECT_EQ(md5(), CDownLoadImpl::fileMD5(sim.dir() + "/files/big.bin"));
    // No request of the resumed run asks for a segment the resume file counted as complete.
    for (const RangedRequest& r : RangedRequests(sim, "/files/big.bin")) {
        for (const auto& [first, last] : kept) {
            EXPECT_FALSE(r.first <= last && r.last >= first) << r.first << "-" << r.last;
        }
    }
}

// On a link with round trips and a per-connection cap, the workers ask for runs of segments,
// and the requests travel on a few kept-alive connections (one TLS handshake each) instead of
// one connection per segment. Each worker opens its connection ("OPTIONS *") while the length
// probe runs, so no segment request waits for a handshake: every one goes out on a connection
// that the probe or a warm-up opened.
TEST_F(DownloadEngineTest, RunsOfSegmentsTravelOnConnectionsOpenedDuringTheProbe) {
    const std::string content = Content(24 * kMiB + 11, 3);
    sim.putFile("pkg.bin", content);
    const std::string path = "/fault/rtt=20,conn_rate=4000000/files/pkg.bin";
    const int workers = 4;
    ASSERT_EQ(download(sim.httpsUrl(path), true, workers), EC_SUCCESS);
    EXPECT_EQ(bltest::ReadFile(package), content);

    const std::vector<RangedRequest> ranged = RangedRequests(sim, path);
    EXPECT_TRUE(AnyRequestSpansSegments(ranged));
    EXPECT_LT(ranged.size(), 24u);
    std::vector<int> opened;
    std::set<int> warmedPorts;
    int probes = 0;
    for (const auto& request : sim.requests()) {
        const std::string method = request["method"].asString();
        if (method == "HEAD" && request["path"].asString() == path) {
            ++probes;
        } else if (method == "OPTIONS" && request["target"].asString() == "*") {
            warmedPorts.insert(request["remotePort"].asInt());
        } else {
            continue;
        }
        opened.push_back(request["remotePort"].asInt());
    }
    EXPECT_EQ(probes, 1);
    // One new connection per worker, also for a warm-up that starts after another has ended.
    EXPECT_EQ(warmedPorts.size(), static_cast<size_t>(workers));
    std::sort(opened.begin(), opened.end());
    for (const RangedRequest& r : ranged) {
        EXPECT_TRUE(std::binary_search(opened.begin(), opened.end(), r.port))
            << "bytes " << r.first << "-" << r.last << " went out on a new connection";
    }
}

TEST_F(DownloadEngineTest, PackageBeyondTwoGibibytes) {
    const int64_t size = 3 * 1024 * kMiB;
    sim.putSparseFile("huge.bin", size);
    ASSERT_EQ(download(sim.httpUrl("/files/huge.bin"), true, 8), EC_SUCCESS);
    EXPECT_EQ(std::filesystem::file_size(package), static_cast<uintmax_t>(size));
    // The check takes the digest computed while the package downloaded.
    const std::wstring expected =
        platform::Widen(CDownLoadImpl::fileMD5(sim.dir() + "/files/huge.bin"));
    bltest::LogCapture log;
    EXPECT_EQ(CDownLoadImpl::checkMD5(platform::Widen(package), expected, L"", L""), 1);
    EXPECT_EQ(log.countStartingWith(" MD5 of file " + package + " taken from its download"), 1);
}

// One connection stops sending in the middle of its first segment and stays open; the others
// go on. Its segments go to another request at once, from the bytes already on disk, and the
// stalled request ends: the download never waits for the request's time limit.
TEST_F(DownloadEngineTest, StalledConnectionLosesItsSegmentsAtOnce) {
    const std::string content = Content(16 * kMiB + 5, 13);
    sim.putFile("pkg.bin", content);
    const std::string path =
        "/fault/rtt=20,conn_rate=4000000,stall=60000,stall_at=300000,at=0,times=1/files/pkg.bin";
    bltest::LogCapture log;
    ASSERT_EQ(download(sim.httpUrl(path)), EC_SUCCESS);
    EXPECT_TRUE(bltest::ReadFile(package) == content);
    // 300000 bytes arrived; the whole 64 KiB pieces among them were on disk.
    EXPECT_EQ(log.countStartingWith(" Stalled request ended: segment 1 from 262144"), 1);
    EXPECT_EQ(log.countStartingWith(" Curl Time out"), 0);
    const std::vector<RangedRequest> ranged = RangedRequests(sim, path);
    const auto from = [&](int64_t first) {
        return std::find_if(ranged.begin(), ranged.end(),
                            [&](const RangedRequest& r) { return r.first == first; });
    };
    ASSERT_NE(from(0), ranged.end());
    ASSERT_NE(from(262144), ranged.end());
    EXPECT_NE(from(262144)->port, from(0)->port);  // on another connection
}

// bl-fetch (which digests the package while it downloads) is killed at random moments, then
// the download completes in this process: the digest it computed, from what the earlier runs
// left on disk and what this one wrote, equals a fresh read of the file.
TEST_F(DownloadEngineTest, DigestAfterRandomKillsAndResumesEqualsAFreshRead) {
    const std::string content = Content(12 * kMiB + 3, 17);
    sim.putFile("pkg.bin", content);
    const std::string md5 = CDownLoadImpl::fileMD5(sim.dir() + "/files/pkg.bin");
    const std::string fetch = FetchTool(sim, dir);
    const std::string slow = sim.httpUrl("/fault/rate=2500000/files/pkg.bin");
    const unsigned seed =
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int kill = 0; kill < 3; ++kill) {
        const pid_t child = StartFetch(fetch, {slow, package, "--md5", md5});
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 700));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    sim.reset();
    ASSERT_EQ(download(sim.httpUrl("/fault/rate=2500000/files/pkg.bin")), EC_SUCCESS);
    const std::optional<std::string> recorded = RecordedDigests::Lookup(package);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(*recorded, CDownLoadImpl::fileMD5(package));
    EXPECT_EQ(*recorded, md5);
}

// The same package at two addresses (two host names, two server links): both serve segments
// at once, and the report names the one that served most.
TEST_F(DownloadEngineTest, TwoMirrorsServeSegmentsAtOnce) {
    const std::string content = Content(16 * kMiB + 9, 19);
    sim.putFile("pkg.bin", content);
    const std::string port = sim.httpBase().substr(sim.httpBase().rfind(':'));
    const std::string a = "/fault/link=a,rtt=10,conn_rate=4000000/files/pkg.bin";
    const std::string b = "/fault/link=b,rtt=10,conn_rate=4000000/files/pkg.bin";
    ASSERT_EQ(download("http://127.0.0.1" + port + a, true, 2, {"http://localhost" + port + b}),
              EC_SUCCESS);
    EXPECT_TRUE(bltest::ReadFile(package) == content);
    ASSERT_EQ(bytesPerSource.size(), 2u);
    EXPECT_GT(bytesPerSource[0], 0);
    EXPECT_GT(bytesPerSource[1], 0);
    EXPECT_EQ(bytesPerSource[0] + bytesPerSource[1], static_cast<int64_t>(content.size()));
    EXPECT_EQ(servedMost, bytesPerSource[1] > bytesPerSource[0] ? "http://localhost" + port + b
                                                                : "http://127.0.0.1" + port + a);
    // Besides its check, the mirror answered segment requests of its own.
    const std::vector<RangedRequest> fromB = RangedRequests(sim, b);
    EXPECT_GT(std::count_if(fromB.begin(), fromB.end(),
                            [](const RangedRequest& r) { return r.first > 0; }),
              0);
}

// A mirror that dies half-way (cut answers, then 503) loses its segments to the other, which
// finishes the package; a mirror that names another length or other first bytes, or whose check
// never answers, is never asked for a segment and holds nothing up.
TEST_F(DownloadEngineTest, MirrorThatDiesOrDiffersLeavesThePackageToTheOther) {
    const std::string content = Content(12 * kMiB + 9, 23);
    sim.putFile("pkg.bin", content);
    std::string sameLength = content;
    sameLength[100] ^= 1;
    sim.putFile("same_length.bin", sameLength);
    sim.putFile("longer.bin", content + "x");
    const std::string port = sim.httpBase().substr(sim.httpBase().rfind(':'));
    struct Case {
        const char* mirrorPath;
        const char* logged;
        bool served;  // the mirror wrote some of the package
    };
    const Case cases[] = {
        {"/fault/link=d,rtt=10,conn_rate=4000000,die_after=3000000/files/pkg.bin",
         " Source 1 dropped", true},
        {"/fault/rtt=10/files/same_length.bin", " Mirror 1 not used: its first bytes differ",
         false},
        {"/fault/rtt=10/files/longer.bin", " Mirror 1 not used: length", false},
        // Ended (42) when the download is done, not after the request's time limit (28).
        {"/fault/stall=60000,stall_at=0/files/pkg.bin", " Mirror 1 not used: its check failed (42)",
         false},
    };
    for (const Case& c : cases) {
        sim.reset();
        std::filesystem::remove(package);
        std::filesystem::remove(package + ".xml");
        bltest::LogCapture log;
        ASSERT_EQ(download(sim.httpUrl("/fault/rtt=10,conn_rate=4000000/files/pkg.bin"), true, 2,
                           {"http://localhost" + port + c.mirrorPath}),
                  EC_SUCCESS)
            << c.mirrorPath;
        EXPECT_TRUE(bltest::ReadFile(package) == content) << c.mirrorPath;
        EXPECT_EQ(log.countStartingWith(c.logged), 1) << c.mirrorPath;
        ASSERT_EQ(bytesPerSource.size(), 2u);
        EXPECT_EQ(bytesPerSource[1] > 0, c.served) << c.mirrorPath;
        if (!c.served) {
            // Only its check: the first 64 KiB.
            for (const RangedRequest& r : RangedRequests(sim, c.mirrorPath)) {
                EXPECT_EQ(r.first, 0) << c.mirrorPath;
                EXPECT_EQ(r.last, 65535) << c.mirrorPath;
            }
        }
    }
}

// The volume that holds the package. Tests give it a fixed amount of room.
class VolumeWithRoom : public platform::WriteRoom {
public:
    explicit VolumeWithRoom(int64_t room) : room_(room) { platform::SetWriteRoomForTesting(this); }
    ~VolumeWithRoom() override { platform::SetWriteRoomForTesting(nullptr); }
    size_t admit(const std::string&, int64_t, size_t bytes, int& error) override {
        const int64_t left = std::max<int64_t>(0, room_ - used_.load());
        const size_t taken = static_cast<size_t>(std::min<int64_t>(left, bytes));
        used_ += static_cast<int64_t>(taken);
        if (taken < bytes) {
            error = ENOSPC;
        }
        return taken;
    }

private:
    const int64_t room_;
    std::atomic<int64_t> used_{0};
};

// A volume that fills up ends the download at once with its own result (no retries that cannot
// help), the resume file counts only bytes on disk, and the next run with room resumes.
TEST_F(DownloadEngineTest, FullVolumeEndsTheDownloadAtOnceAndTheNextRunResumes) {
    const std::string content = Content(6 * kMiB + 7, 29);
    sim.putFile("pkg.bin", content);
    const std::string path = "/fault/rtt=5,conn_rate=8000000/files/pkg.bin";
    {
        VolumeWithRoom volume(kMiB * 5 / 2);
        bltest::LogCapture log;
        ASSERT_EQ(download(sim.httpUrl(path), true, 2), EC_DISK_FULL);
        EXPECT_EQ(log.countStartingWith(" [Error]: disk full writing segment "), 1);
    }
    // One failed request per worker at most, not minutes of retries.
    EXPECT_LE(RangedRequests(sim, path).size(), 4u);
    const std::vector<std::pair<int64_t, int64_t>> kept = CompleteSegments(package);
    ASSERT_FALSE(kept.empty());
    const std::string onDisk = bltest::ReadFile(package);
    for (const auto& [first, last] : kept) {
        EXPECT_TRUE(onDisk.compare(first, last - first + 1, content, first, last - first + 1) == 0)
            << first;
    }

    sim.reset();
    ASSERT_EQ(download(sim.httpUrl(path), true, 2), EC_SUCCESS);
    EXPECT_TRUE(bltest::ReadFile(package) == content);
    for (const RangedRequest& r : RangedRequests(sim, path)) {
        for (const auto& [first, last] : kept) {
            EXPECT_FALSE(r.first <= last && r.last >= first) << r.first << "-" << r.last;
        }
    }
}

}  // namespace
