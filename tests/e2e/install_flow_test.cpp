// The whole installation as a user's machine sees it: the downloader executable, unattended on
// the headless backend, in a sandbox of its own, against the simulator's update service, package
// server, exception service and statistics services. It downloads the signed demo installer,
// checks it, runs it into the chosen folder, starts the installed product and reports each step.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DownloaderSandbox.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 120000;
constexpr char kExecutableName[] = "bl-downloader_e2e7.exe";

using Event = bltest::SimServer::UsageEvent;

class InstallFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.ok());
        executable_ = sandbox_.install(BL_BIN_DIR "/bl-downloader", kExecutableName);
        // Attended settings: usage events go to the simulator as in any user's run.
        sim_.writeSettings(executable_);
    }

    // One unattended run to its end; its exit status.
    int run(std::vector<std::string> arguments,
            const std::map<std::string, std::string>& environment = {}) {
        arguments.insert(arguments.begin(), "--unattended");
        std::map<std::string, std::string> extra = environment;
        // Links the run opens go nowhere.
        extra.emplace("BROWSER", "true");
        auto process = sandbox_.start(executable_, arguments, "run.txt", extra);
        EXPECT_TRUE(process->started());
        const std::optional<int> status = process->waitExit(kTimeoutMs);
        output_ = process->output();
        return status.value_or(-1);
    }

    std::string target() const { return sandbox_.file("home/Programs"); }
    std::string productFolder() const { return target() + "/Kelvo Snapword"; }

    std::vector<std::string> exceptionReports() const {
        std::vector<std::string> bodies;
        for (const Json::Value& request : sim_.requests("/api/exception/send")) {
            bodies.push_back(request["body"].asString());
        }
        return bodies;
    }
    // Requests for the package's bytes (a header probe carries none).
    int packageRequests() const {
        int count = 0;
        for (const Json::Value& request : sim_.requests("/files/snapword_kelvo.exe")) {
            count += request["method"].asString() == "GET" ? 1 : 0;
        }
        return count;
    }

    bltest::SimServer sim_;
    bltest::DownloaderSandbox sandbox_;
    std::string executable_;
    std::string output_;
};

// True when `expected` appears in `received` in this order (other events may come between).
template <typename T, typename Same>
::testing::AssertionResult InOrder(const std::vector<T>& received, const std::vector<T>& expected,
                                   Same same) {
    size_t next = 0;
    for (const T& item : received) {
        if (next < expected.size() && same(item, expected[next])) {
            ++next;
        }
    }
    if (next == expected.size()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "missing from position " << next;
}

std::string Describe(const std::vector<Event>& events) {
    std::string text;
    for (const Event& event : events) {
        text += event.category + "/" + event.action + "/" + event.label + "\n";
    }
    return text;
}

TEST_F(InstallFlowTest, FirstRunInstallsStartsTheProductAndReportsEveryStep) {
    ASSERT_EQ(run({"--dir", target(), "--start"}), 0) << output_;

    // The installer ran into the chosen folder with the downloader's campaign, and the product
    // it installed was started.
    ASSERT_TRUE(fs::exists(productFolder() + "/Kelvo Snapword.exe")) << output_;
    const std::string started = bltest::ReadFile(productFolder() + "/started.log");
    EXPECT_FALSE(started.empty()) << output_;
    // The installer's log lies in the private package folder, not in the shared temporary one.
    bool installerLogFound = false;
    for (const auto& entry : fs::directory_iterator(sandbox_.packageFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Kelvo Snapword_Setup_", 0) == 0) {
            installerLogFound = true;
            const std::string log = bltest::ReadFile(entry.path().string());
            EXPECT_NE(log.find(kExecutableName), std::string::npos) << log;
            EXPECT_NE(log.find(productFolder()), std::string::npos) << log;
        }
    }
    EXPECT_TRUE(installerLogFound);
    EXPECT_NE(output_.find("installed into " + productFolder()), std::string::npos) << output_;

    // Every step reached the statistics service in the order of the run.
    const std::vector<Event> received = sim_.usageEvents();
    const std::vector<Event> expected = {
        {"CrashRate", "Start", ""},
        {"Download", "1.Launch", ""},
        {"Download", "2.DownStart", ""},
        {"Other", "SetLanguage", "English"},
        {"Other", "SetPath", ""},
        {"Download", "3.Downloading...", "First"},
        {"Other", "PackageSize", "*"},
        {"Download", "4.DownFinsh", "First"},
        {"Other", "MDownloadTime", "*"},
        {"Other", "DownloadSpeed", "*"},
        {"DownloadTime", "Server", "*"},
        {"Other", "DownloadTime", "*"},
        {"Download", "Md5CheckStart", ""},
        {"Download", "Md5CheckFinsh", ""},
        {"Other", "MMD5CheckTime", "*"},
        {"Other", "MD5CheckTime", "*"},
        {"Download", "5.ProgramInstall", "First"},
        {"Other", "MInstallTime", "*"},
        {"Download", "6.ProgramFinsh", "First"},
        {"Other", "InstallTime", "*"},
        {"Other", "ProductVersion", "1.0.0.0"},
        {"Download", "7.ProgramLaunch", ""},
        {"Download", "9.StartWindow", "*"},
        {"CrashRate", "Close", "close07"},
    };
    EXPECT_TRUE(InOrder(received, expected, [](const Event& got, const Event& want) {
        return got.category == want.category && got.action == want.action &&
               (want.label == "*" || got.label == want.label);
    })) << Describe(received);
    for (const Event& event : received) {
        EXPECT_NE(event.action, "FlowError") << event.label;
    }
    const std::vector<std::string> funnel = {"Start",
                                             "Launch",
                                             "DownStart",
                                             "DownloadEnvReady",
                                             "DownloadConfigReady",
                                             "Downloading",
                                             "SliceDownloadStart",
                                             "DownFinsh",
                                             "DownloadSuccess",
                                             "Md5CheckStart",
                                             "Md5CheckFinsh",
                                             "ProgramInstall",
                                             "ProgramFinsh",
                                             "ProgramLaunch",
                                             "StartWindow",
                                             "Close"};
    EXPECT_TRUE(InOrder(sim_.funnelActions(), funnel, std::equal_to<>()));
    EXPECT_TRUE(exceptionReports().empty());
}

TEST_F(InstallFlowTest, PackageChecksDecideWhatRuns) {
    struct Case {
        const char* mode;
        int status;
        const char* label;
        const char* report;
        bool installed;
    };
    const Case cases[] = {
        // A wrong MD5 with a valid signature is reported and installed.
        {"wrong_md5", 0, "DL013", "exception_code=MD5_Check_Fail_Cfg1&", true},
        // A signature nobody trusts: nothing runs.
        {"untrusted", 3, "DL014", "exception_code=Hash_Check_Fail_Cfg1&", false},
        {"unsigned", 3, "DL014", "exception_code=Hash_Check_Fail_Cfg1&", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(target());
        sim_.reset();
        sim_.setUpdateMode(c.mode);
        EXPECT_EQ(run({"--dir", target()}), c.status) << output_;
        EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{c.label});
        const std::vector<std::string> reports = exceptionReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("pid=582&type=2&", 0), 0u) << reports[0];
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        EXPECT_EQ(fs::exists(productFolder() + "/Kelvo Snapword.exe"), c.installed);
        EXPECT_EQ(sim_.usageLabels("5.ProgramInstall", "Download").size(), c.installed ? 1u : 0u);
    }
}

TEST_F(InstallFlowTest, InstallerFailuresEndTheRunWithTheirOwnLabels) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* label;
    };
    const Case cases[] = {
        {"installer failed", {"--dir", target()}, {{"BL_DEMO_SETUP_EXIT", "5"}}, "DL026"},
        // 242 waits of 10 ms instead of a second each; the installer is left running (into a
        // folder of its own, which it fills after the test has looked).
        {"time-out",
         {"--dir", target() + "/late"},
         {{"BL_DEMO_SETUP_SLEEP_MS", "8000"}, {"BL_INSTALLER_WAIT_SLICE_MS", "10"}},
         "DL016"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.reset();
        EXPECT_EQ(run(c.arguments, c.environment), 4) << output_;
        EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{c.label});
        EXPECT_FALSE(fs::exists(productFolder() + "/Kelvo Snapword.exe"));
        EXPECT_TRUE(sim_.usageLabels("6.ProgramFinsh", "Download").empty());
    }
}

TEST_F(InstallFlowTest, DownloadFailuresAndRetries) {
    const std::string reply =
        "<Downloader><Software_name>Kelvo Snapword</Software_name>"
        "<Software_version>1.0.0.0</Software_version><Process_name>Kelvo Snapword.exe"
        "</Process_name><Download_url>{http}/PATH</Download_url>"
        "<Extra_download_url>{http}/PATH</Extra_download_url></Downloader>";
    const auto replyFor = [&](const std::string& path) {
        return std::regex_replace(reply, std::regex("PATH"), path);
    };

    // A package that is not there: four attempts, then the failure box and status 2.
    sim_.setUpdateReply(replyFor("files/no_such_package.exe"));
    EXPECT_EQ(run({"--dir", target()}), 2) << output_;
    EXPECT_EQ(sim_.usageLabels("FlowError", "Other"),
              (std::vector<std::string>{"DL012", "DL012", "DL012", "DL012"}));
    EXPECT_EQ(sim_.usageLabels("8.DownFail", "Download"), std::vector<std::string>{"First"});

    // The server refuses the package's first bytes once, which ends that attempt: the next
    // attempt of the same run gets them and installs.
    sim_.reset();
    sim_.setUpdateReply(replyFor("fault/status=403,at=0,times=1/files/snapword_kelvo.exe"));
    EXPECT_EQ(run({"--dir", target()}), 0) << output_;
    EXPECT_EQ(sim_.usageLabels("4.DownFinsh", "Download"), std::vector<std::string>{"AutoRetry"});
    // Each failed attempt left its label; none of them ended the run.
    EXPECT_FALSE(sim_.usageLabels("FlowError", "Other").empty());
    EXPECT_TRUE(sim_.usageLabels("8.DownFail", "Download").empty());
}

TEST_F(InstallFlowTest, FingerprintKeepsAMatchingPackageAndReplacesAStaleOne) {
    ASSERT_EQ(run({"--dir", target()}), 0) << output_;
    const std::string package = sandbox_.packageFolder() + "/snapword_kelvo_1.0.0.0.exe";
    ASSERT_TRUE(fs::exists(package));
    ASSERT_TRUE(fs::exists(package + ".db"));
    EXPECT_GT(packageRequests(), 0);

    // Same version and digest: the finished package is used again without a request.
    sim_.reset();
    ASSERT_EQ(run({"--dir", target()}), 0) << output_;
    EXPECT_EQ(packageRequests(), 0);

    // Another version in the fingerprint: the package is fetched anew.
    std::string line = bltest::ReadFile(package + ".db");
    std::ofstream(package + ".db", std::ios::trunc) << "0.9" << line.substr(line.find("###"));
    sim_.reset();
    ASSERT_EQ(run({"--dir", target()}), 0) << output_;
    EXPECT_GT(packageRequests(), 0);
}

TEST_F(InstallFlowTest, PlantedPackageFolderIsNeverUsed) {
    // Someone made the usual package folder first: a link into a folder of theirs.
    const std::string theirs = sandbox_.file("theirs");
    fs::create_directories(theirs);
    fs::create_directory_symlink(theirs, sandbox_.packageFolder());

    ASSERT_EQ(run({"--dir", target()}), 0) << output_;
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_symlink(sandbox_.packageFolder()));
    // The package went to a fresh folder of this user's own, open to nobody else.
    bool freshFolder = false;
    for (const auto& entry : fs::directory_iterator(sandbox_.file("tmp"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("snapword_kelvo-", 0) == 0 && entry.is_directory()) {
            struct stat info {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());
            freshFolder = fs::exists(entry.path() / "snapword_kelvo_1.0.0.0.exe");
        }
    }
    EXPECT_TRUE(freshFolder);
}

TEST_F(InstallFlowTest, CommandLineMistakesAndRefusalsHaveTheirStatus) {
    EXPECT_EQ(run({"--dir"}), 1);
    EXPECT_NE(output_.find("usage: bl-downloader"), std::string::npos) << output_;
    EXPECT_EQ(run({"--dir", "relative/folder"}), 1);
    EXPECT_EQ(run({"--lang", "xx"}), 1) << output_;

    // More space than any disk has.
    sim_.setUpdateReply(
        "<Downloader><Software_name>Kelvo Snapword</Software_name><Download_url>"
        "{http}/files/snapword_kelvo.exe</Download_url><Extra_download_url>"
        "{http}/files/snapword_kelvo.exe</Extra_download_url><Filesize>9000000000000000000"
        "</Filesize></Downloader>");
    EXPECT_EQ(run({"--dir", target()}), 5) << output_;
    EXPECT_FALSE(fs::exists(productFolder() + "/Kelvo Snapword.exe"));
}

// The arguments the demo installer recorded (BL_DEMO_SETUP_ARGV), one run per entry: argv as
// it arrived, then the file the installer ran from.
std::vector<std::vector<std::string>> RecordedRuns(const std::string& file) {
    std::vector<std::vector<std::string>> runs;
    std::istringstream lines(fs::exists(file) ? bltest::ReadFile(file) : std::string());
    std::string line;
    while (std::getline(lines, line)) {
        Json::Value record;
        std::istringstream text(line);
        if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &record, nullptr)) {
            ADD_FAILURE() << "not a record: " << line;
            continue;
        }
        std::vector<std::string> run;
        for (const Json::Value& argument : record) {
            run.push_back(argument.asString());
        }
        runs.push_back(run);
    }
    return runs;
}

TEST_F(InstallFlowTest, TheInstallerReceivesEveryFolderExactlyOrNothingIsDownloaded) {
    const std::string argvFile = sandbox_.file("installer-argv.json");
    const std::string elsewhere = sandbox_.file("elsewhere");
    const std::string longFolder = target() + "/" + std::string(200, 'd') + "/" +
                                   std::string(200, 'e') + "/" + std::string(200, 'f') + "/" +
                                   std::string(200, 'g') + "/" + std::string(200, 'h');
    struct Case {
        std::string folder;
        bool accepted;
    };
    const Case cases[] = {
        {target() + "/two  spaces", true},
        {target() + "/Ünïcödé 日本語 ملف", true},
        {target() + "/a/../b", true},
        // A quotation mark would end the folder and start switches of its own.
        {target() + "/x\" /DIR=\"" + elsewhere, false},
        {target() + "/tab\there", false},
        {target() + "/new\nline", false},
        // The whole command line would not fit.
        {longFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        sim_.reset();
        fs::remove(argvFile);
        const int status = run({"--dir", c.folder}, {{"BL_DEMO_SETUP_ARGV", argvFile}});
        const std::vector<std::vector<std::string>> runs = RecordedRuns(argvFile);
        if (!c.accepted) {
            // Refused before the download, with the invalid-path box.
            EXPECT_EQ(status, 5) << output_;
            EXPECT_TRUE(runs.empty());
            EXPECT_EQ(packageRequests(), 0);
            EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{"DL009"});
            EXPECT_FALSE(fs::exists(elsewhere));
            EXPECT_FALSE(fs::exists(c.folder));
            continue;
        }
        ASSERT_EQ(status, 0) << output_;
        ASSERT_EQ(runs.size(), 1u);
        const std::vector<std::string>& argv = runs[0];
        const std::string package = sandbox_.packageFolder() + "/snapword_kelvo_1.0.0.0.exe";
        ASSERT_EQ(argv.size(), 10u);
        EXPECT_EQ(argv[0], package);
        const std::vector<std::string> switches(argv.begin() + 1, argv.begin() + 5);
        EXPECT_EQ(switches, (std::vector<std::string>{"/VERYSILENT", "/SP-", "/NORESTART",
                                                      "/DIR=" + c.folder + "/Kelvo Snapword/"}));
        EXPECT_EQ(argv[5], "/LANG=en");
        EXPECT_TRUE(std::regex_match(argv[6], std::regex("/LOG=" + sandbox_.packageFolder() +
                                                         "/Kelvo Snapword_Setup_[0-9]{14}\\.log")))
            << argv[6];
        EXPECT_EQ(argv[7], "/sptrack");
        EXPECT_EQ(argv[8], kExecutableName);
        // The installer ran from the package that was checked.
        EXPECT_EQ(argv[9], package);
        EXPECT_TRUE(fs::exists(c.folder + "/Kelvo Snapword/Kelvo Snapword.exe"));
    }
}

TEST_F(InstallFlowTest, ReplyNamesThatLeaveTheirFolderAreSetAsideForTheProductFile) {
    // The product file's package rows name the simulator, so that the product file can stand
    // in for a refused reply.
    const std::string reskinned = sandbox_.reskinnedDownloader(
        "bl-downloader-sim-rows", {{"https://download.kelvo.example", sim_.httpBase()}});
    ASSERT_FALSE(reskinned.empty());
    executable_ = sandbox_.install(reskinned, kExecutableName);
    sim_.writeSettings(executable_);

    // A script beside the install target that a product name of "../../x.sh" would name.
    const std::string marker = sandbox_.file("script-ran");
    const std::string script = sandbox_.write("home/x.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
    ::chmod(script.c_str(), 0755);
    const std::string elsewhere = sandbox_.file("elsewhere");
    const std::string argvFile = sandbox_.file("installer-argv.json");
    struct Case {
        const char* field;
        std::string value;
    };
    const Case cases[] = {
        {"Process_name", "../../x.sh"},
        {"Software_name", "Kelvo\" /DIR=\"" + elsewhere},
        {"Software_name", "../../../elsewhere/Kelvo"},
        {"Software_version", "1.0/../../../../elsewhere/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove_all(target());
        fs::remove(argvFile);
        sim_.reset();
        std::map<std::string, std::string> fields = {{"Software_name", "Kelvo Snapword"},
                                                     {"Software_version", "1.0.0.0"},
                                                     {"Process_name", "Kelvo Snapword.exe"}};
        fields[c.field] = c.value;
        std::string reply = "<Downloader>";
        for (const auto& [name, value] : fields) {
            reply += "<" + name + ">" + value + "</" + name + ">";
        }
        reply +=
            "<Download_url>{http}/files/snapword_kelvo.exe</Download_url>"
            "<Extra_download_url>{http}/files/snapword_kelvo.exe</Extra_download_url>"
            "</Downloader>";
        sim_.setUpdateReply(reply);
        ASSERT_EQ(run({"--dir", target(), "--start"}, {{"BL_DEMO_SETUP_ARGV", argvFile}}), 0)
            << output_;
        // The product file's names were used: the product went into the chosen folder and
        // the product itself was started, nothing else.
        EXPECT_TRUE(fs::exists(productFolder() + "/Kelvo Snapword.exe")) << output_;
        EXPECT_FALSE(bltest::ReadFile(productFolder() + "/started.log").empty());
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(elsewhere));
        const std::vector<std::vector<std::string>> runs = RecordedRuns(argvFile);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0][4], "/DIR=" + productFolder() + "/");
        bool refusalLogged = false;
        for (const auto& entry : fs::recursive_directory_iterator(sandbox_.file("tmp"))) {
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                refusalLogged =
                    refusalLogged || bltest::ReadFile(entry.path().string())
                                             .find(" [Error]: download information refused: its " +
                                                   std::string(c.field)) != std::string::npos;
            }
        }
        EXPECT_TRUE(refusalLogged);
    }

    // A product file whose own product name leaves the folder too: nothing is downloaded, and
    // the run ends like one without a usable package URL.
    const std::string broken = sandbox_.reskinnedDownloader(
        "bl-downloader-bad-rows",
        {{"https://download.kelvo.example", sim_.httpBase()},
         {R"(name="Process_name" text="[^"]*")", R"(name="Process_name" text="../../x.sh")"}});
    ASSERT_FALSE(broken.empty());
    executable_ = sandbox_.install(broken, kExecutableName);
    sim_.writeSettings(executable_);
    sim_.reset();
    EXPECT_EQ(run({"--dir", target(), "--start"}), 2) << output_;
    EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{"DL023"});
    EXPECT_EQ(packageRequests(), 0);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
