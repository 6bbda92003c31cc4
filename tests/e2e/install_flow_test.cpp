// The whole installation as a user's machine sees it: the downloader executable, unattended on
// the headless backend, in a sandbox of its own, against the simulator's update service, package
// server, exception service and statistics services. It downloads the signed demo installer,
// checks it, runs it into the chosen folder, starts the installed product and reports each step.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/Text.h"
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

    // An unattended run started as a shell's job.
    std::unique_ptr<bltest::ProgramProcess> start(
        std::vector<std::string> arguments,
        const std::map<std::string, std::string>& environment = {}) {
        arguments.insert(arguments.begin(), "--unattended");
        std::map<std::string, std::string> extra = environment;
        // Links the run opens go nowhere.
        extra.emplace("BROWSER", "true");
        auto process = sandbox_.start(executable_, arguments, "run.txt", extra, true);
        EXPECT_TRUE(process->started());
        return process;
    }
    // Its exit status once it ended by itself (-1 when it did not).
    int finish(bltest::ProgramProcess& process) {
        const std::optional<int> status = process.waitExit(kTimeoutMs);
        output_ = process.output();
        return status.value_or(-1);
    }
    // One unattended run to its end; its exit status.
    int run(std::vector<std::string> arguments,
            const std::map<std::string, std::string>& environment = {}) {
        return finish(*start(std::move(arguments), environment));
    }
    // Waits until the running program has printed `text`.
    bool printed(bltest::ProgramProcess& process, const std::string& text) {
        return bltest::WaitFor([&] { return process.output().find(text) != std::string::npos; },
                               kTimeoutMs);
    }
    // The build with its product file edited (see DownloaderSandbox), installed as the run's
    // executable with the settings beside it.
    void useBuild(const std::vector<std::pair<std::string, std::string>>& productEdits,
                  const std::string& settingsLines = "") {
        executable_ = sandbox_.install(
            productEdits.empty() ? std::string(BL_BIN_DIR "/bl-downloader")
                                 : sandbox_.reskinnedDownloader(
                                       "reskinned-" + std::to_string(++builds_), productEdits),
            kExecutableName);
        sim_.writeSettings(executable_, settingsLines);
    }

    // A value of the product's uninstall key the installer wrote (`innoKey` false) or its
    // "{name}_is1" key that the downloader completes (true); "" when it is missing.
    std::string uninstallValue(bool innoKey, const std::wstring& name) const {
        const platform::RegistryStore store(sandbox_.registryDir());
        for (const wchar_t* root : {L"SOFTWARE\\Wow6432Node", L"SOFTWARE"}) {
            const std::wstring key = std::wstring(root) +
                                     L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                     (innoKey ? L"{Kelvo Snapword}_is1" : L"Kelvo Snapword");
            platform::RegKey opened;
            std::wstring text;
            if (store.openKey(platform::RegHive::LocalMachine, key, &opened) ==
                    platform::kRegSuccess &&
                store.queryString(opened, name, &text) == platform::kRegSuccess) {
                return platform::Narrow(text);
            }
        }
        return "";
    }
    // The diagnostic logs of the runs, in the package folder.
    std::string diagnosticLogs() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(sandbox_.packageFolder(), error)) {
            if (entry.path().extension() == ".log") {
                text += bltest::ReadFile(entry.path().string());
            }
        }
        return text;
    }
    // The installers' own logs anywhere in the sandbox, oldest first by name.
    std::vector<std::string> installerLogs() const {
        std::vector<std::string> logs;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(
                 sandbox_.file(""), fs::directory_options::skip_permission_denied, error)) {
            if (entry.path().filename().string().rfind("Kelvo Snapword_Setup_", 0) == 0) {
                logs.push_back(entry.path().string());
            }
        }
        std::sort(logs.begin(), logs.end());
        return logs;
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
    int builds_ = 0;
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
    // The download's last bytes are reported with its size and speed, the whole run's end at
    // 100 %; a run that succeeds names no log.
    EXPECT_TRUE(std::regex_search(
        output_,
        std::regex(R"(\nprogress 80%: downloaded (\d+\.\d) MB of \1 MB · \d+(\.\d)? [KM]B/s\n)")))
        << output_;
    EXPECT_LT(output_.find("progress 80%"), output_.find("progress 100%\n")) << output_;
    EXPECT_EQ(output_.find("log: "), std::string::npos) << output_;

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
        const char* printed;
    };
    const std::string notVerified =
        "\nfailed: the package could not be verified: its signature is not valid";
    const Case cases[] = {
        // A wrong MD5 with a valid signature is reported and installed.
        {"wrong_md5", 0, "DL013", "exception_code=MD5_Check_Fail_Cfg1&", true, "\ndone\n"},
        // A signature nobody trusts: nothing runs.
        {"untrusted", 3, "DL014", "exception_code=Hash_Check_Fail_Cfg1&", false,
         "; nothing was run (DL014)\nlog: "},
        {"unsigned", 3, "DL014", "exception_code=Hash_Check_Fail_Cfg1&", false,
         "; nothing was run (DL014)\nlog: "},
        // Both checks fail: reported as one, nothing runs.
        {"unsigned_wrong_md5", 3, "DL015", "exception_code=MD5_Hash_Check_Fail_Cfg1&", false,
         " and its MD5 does not match; nothing was run (DL015)\nlog: "},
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
        EXPECT_NE(output_.find(c.printed), std::string::npos) << output_;
        if (!c.installed) {
            // The box says the package could not be verified, also when only the signature
            // failed.
            EXPECT_NE(output_.find("box answered: The package could not be verified"),
                      std::string::npos)
                << output_;
            EXPECT_NE(output_.find(notVerified), std::string::npos) << output_;
        }
    }
}

// A product file that names its publishers runs only their packages: the simulator's demo
// package is signed under a trusted root, but by a key the product may not name. (bl-skin
// refuses to pack a row that is not a list of digests; the check refuses everything under one.)
TEST_F(InstallFlowTest, ProductFilePublishersDecideWhoseSignedPackageRuns) {
    ASSERT_EQ(sim_.publisherKey().size(), 64u);
    const std::string otherMaker(64, 'b');
    struct Case {
        const char* name;
        std::string publishers;
        int status;
        const char* refusal;  // a line of the diagnostic log, or ""
    };
    const Case cases[] = {
        {"named", otherMaker + ";" + sim_.publisherKey(), 0, ""},
        {"another maker", otherMaker, 3, " is not a publisher that the product file names"},
    };
    int packed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target());
        fs::remove_all(sandbox_.packageFolder());
        sim_.reset();
        const std::string reskinned = sandbox_.reskinnedDownloader(
            "bl-downloader-pinned-" + std::to_string(++packed),
            {{R"(name="Publisher_key_sha256" text="")",
              "name=\"Publisher_key_sha256\" text=\"" + c.publishers + "\""}});
        ASSERT_FALSE(reskinned.empty());
        executable_ = sandbox_.install(reskinned, kExecutableName);
        EXPECT_EQ(run({"--dir", target()}), c.status) << output_;
        EXPECT_EQ(fs::exists(productFolder() + "/Kelvo Snapword.exe"), c.status == 0);
        if (c.status != 0) {
            EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{"DL014"});
            std::string log;
            for (const auto& entry : fs::directory_iterator(sandbox_.packageFolder())) {
                if (entry.path().extension() == ".log") {
                    log += bltest::ReadFile(entry.path().string());
                }
            }
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        }
    }
}

TEST_F(InstallFlowTest, InstallerFailuresEndTheRunWithTheirOwnLabels) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* label;
        const char* printed;
    };
    const Case cases[] = {
        {"installer failed",
         {"--dir", target()},
         {{"BL_DEMO_SETUP_EXIT", "5"}},
         "DL026",
         "failed: the installer reported a failure (DL026)\nlog: "},
        // 242 waits of 10 ms instead of a second each; the installer is left running (into a
        // folder of its own, which it fills after the test has looked).
        {"time-out",
         {"--dir", target() + "/late"},
         {{"BL_DEMO_SETUP_SLEEP_MS", "8000"}, {"BL_INSTALLER_WAIT_SLICE_MS", "10"}},
         "DL016",
         "failed: the installer did not finish in time (DL016)\nlog: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.reset();
        EXPECT_EQ(run(c.arguments, c.environment), 4) << output_;
        EXPECT_NE(output_.find(c.printed), std::string::npos) << output_;
        EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), std::vector<std::string>{c.label});
        EXPECT_FALSE(fs::exists(productFolder() + "/Kelvo Snapword.exe"));
        EXPECT_TRUE(sim_.usageLabels("6.ProgramFinsh", "Download").empty());
    }
    // The time-out came after 242 waits: the log counts the 241 before the last one.
    EXPECT_NE(diagnosticLogs().find(" Cmd nWaitSeconds timed out: 241\n"), std::string::npos);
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

    // A package that is not there: four attempts, then the failure box and status 2. The shell
    // is told in words what happened, with the server's name, and where the log is.
    sim_.setUpdateReply(replyFor("files/no_such_package.exe"));
    EXPECT_EQ(run({"--dir", target()}), 2) << output_;
    EXPECT_TRUE(std::regex_search(
        output_,
        std::regex(R"(\nfailed: download: could not connect to 127\.0\.0\.1:\d+, or it )"
                   R"(did not serve the package \(result 6, DL012\)\nlog: (/\S+\.log)\n)")))
        << output_;
    std::smatch logLine;
    ASSERT_TRUE(std::regex_search(output_, logLine, std::regex(R"(\nlog: (/\S+\.log)\n)")));
    EXPECT_NE(bltest::ReadFile(logLine[1].str()).find(" ShowMsgBox: 8"), std::string::npos);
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
    // The package went to a folder of this user's own in the home's cache, open to nobody
    // else, and every run uses that same folder: a second run finds the finished package there
    // and fetches nothing, and no copies pile up in the temporary folder.
    const std::string stable = sandbox_.file("home/.cache/bl-downloader/packages/snapword_kelvo");
    for (const std::string& folder :
         {sandbox_.file("home/.cache/bl-downloader"),
          sandbox_.file("home/.cache/bl-downloader/packages"), stable}) {
        SCOPED_TRACE(folder);
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    EXPECT_TRUE(fs::exists(stable + "/snapword_kelvo_1.0.0.0.exe"));

    sim_.reset();
    ASSERT_EQ(run({"--dir", target()}), 0) << output_;
    EXPECT_EQ(packageRequests(), 0);
    EXPECT_TRUE(fs::is_empty(theirs));
    for (const auto& entry : fs::directory_iterator(sandbox_.file("tmp"))) {
        EXPECT_NE(entry.path().filename().string().rfind("snapword_kelvo-", 0), 0u) << entry.path();
    }
}

TEST_F(InstallFlowTest, CommandLineMistakesAndRefusalsHaveTheirStatus) {
    EXPECT_EQ(run({"--dir"}), 1);
    EXPECT_NE(output_.find("usage: bl-downloader"), std::string::npos) << output_;
    EXPECT_EQ(run({"--dir", "relative/folder"}), 1);
    // A language the product does not offer, known or not: nothing is done, and the message
    // lists what it offers.
    for (const char* code : {"xx", "hi"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(run({"--dir", target(), "--lang", code}), 1) << output_;
        EXPECT_NE(output_.find("it offers: en, ja, zh-cn, es, de, fr, ru, pt, ar, it, zh-tw, ko, "
                               "tr\n"),
                  std::string::npos)
            << output_;
    }
    // Pictures that cannot be saved: refused before anything runs.
    sandbox_.write("not-a-folder", "");
    EXPECT_EQ(run({"--dir", target(), "--screenshots", sandbox_.file("not-a-folder")}), 1)
        << output_;
    EXPECT_EQ(packageRequests(), 0);
    EXPECT_TRUE(sim_.usageLabels("2.DownStart", "Download").empty());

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
        const char* reason;  // what the shell is told of a refused folder
    };
    const char* const unquotable = ": it holds a quotation mark or a control character";
    sandbox_.write("a-file", "");
    const Case cases[] = {
        {target() + "/two  spaces", true, ""},
        {target() + "/Ünïcödé 日本語 ملف", true, ""},
        {target() + "/a/../b", true, ""},
        // A quotation mark would end the folder and start switches of its own.
        {target() + "/x\" /DIR=\"" + elsewhere, false, unquotable},
        {target() + "/tab\there", false, unquotable},
        {target() + "/new\nline", false, unquotable},
        // The whole command line would not fit.
        {longFolder, false, ": it is too long: the installer's command line would pass"},
        // A file stands where a folder must be made.
        {sandbox_.file("a-file/sub"), false,
         ": it cannot be made, or this user cannot write in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        sim_.reset();
        fs::remove(argvFile);
        const int status = run({"--dir", c.folder}, {{"BL_DEMO_SETUP_ARGV", argvFile}});
        const std::vector<std::vector<std::string>> runs = RecordedRuns(argvFile);
        if (!c.accepted) {
            // Refused before the download, with the invalid-path box; the shell says which of
            // the reasons it was.
            EXPECT_EQ(status, 5) << output_;
            EXPECT_NE(output_.find("\nrefused: the install folder "), std::string::npos) << output_;
            EXPECT_NE(output_.find(std::string(c.reason)), std::string::npos) << output_;
            EXPECT_NE(output_.find(" (DL009)\nlog: "), std::string::npos) << output_;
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

// A request to end the run while the installer runs never cuts it: the run keeps waiting, records
// the result and ends without starting the product. The request here is a terminal's Ctrl+C,
// which reaches the whole job.
TEST_F(InstallFlowTest, EndRequestWhileTheInstallerRunsWaitsForItsResult) {
    auto process = start({"--dir", target(), "--start"}, {{"BL_DEMO_SETUP_SLEEP_MS", "3000"}});
    ASSERT_TRUE(printed(*process, "stage: installer running")) << process->output();
    process->signalGroup(SIGINT);
    EXPECT_EQ(finish(*process), 0) << output_;
    EXPECT_NE(output_.find("end requested: the installer is not cut"), std::string::npos)
        << output_;

    // Installed and recorded as such; the product was not started.
    EXPECT_TRUE(fs::exists(productFolder() + "/Kelvo Snapword.exe")) << output_;
    EXPECT_EQ(uninstallValue(false, L"DisplayName"), "Kelvo Snapword");
    EXPECT_EQ(uninstallValue(true, L"Inno Setup: Language"), "en");
    EXPECT_FALSE(fs::exists(productFolder() + "/started.log"));
    EXPECT_EQ(sim_.usageLabels("6.ProgramFinsh", "Download"), std::vector<std::string>{"First"});
    EXPECT_EQ(sim_.usageLabels("Close", "CrashRate"), std::vector<std::string>{"close06"});
    EXPECT_TRUE(sim_.usageLabels("FlowError", "Other").empty());
    EXPECT_TRUE(sim_.usageLabels("7.ProgramLaunch", "Download").empty());
}

// A second request ends the downloader at once. The installer is left to finish rather than cut
// half-way, and the run claims no result: its status says a signal ended it.
TEST_F(InstallFlowTest, SecondEndRequestEndsAtOnceAndLeavesTheInstallerToFinish) {
    auto process = start({"--dir", target(), "--start"}, {{"BL_DEMO_SETUP_SLEEP_MS", "3000"}});
    ASSERT_TRUE(printed(*process, "stage: installer running")) << process->output();
    process->signal(SIGTERM);
    ASSERT_TRUE(printed(*process, "end requested")) << process->output();
    process->signal(SIGTERM);
    EXPECT_EQ(finish(*process), 128 + SIGTERM) << output_;
    EXPECT_NE(output_.find(") is left to finish on its own"), std::string::npos) << output_;
    EXPECT_TRUE(sim_.usageLabels("6.ProgramFinsh", "Download").empty());
    EXPECT_TRUE(sim_.usageLabels("FlowError", "Other").empty());

    // The installer completes by itself.
    EXPECT_TRUE(bltest::WaitFor(
        [&] { return uninstallValue(false, L"Inno Setup: Language") == "en"; }, kTimeoutMs));
    EXPECT_TRUE(fs::exists(productFolder() + "/Kelvo Snapword.exe"));
    EXPECT_FALSE(fs::exists(productFolder() + "/started.log"));
}

// The language asked for is the one the window reports, the installer is told (its own code
// where it differs: "jp" for these products' Japanese) and the installed product records. Arabic
// mirrors the window once chosen: Install is then pressed in the mirrored window.
TEST_F(InstallFlowTest, LanguageOptionReachesTheWindowTheInstallerAndTheProduct) {
    struct Case {
        const char* code;
        const char* downloaderId;
        const char* installerCode;
        const char* recorded;
        const char* reported;
    };
    const Case cases[] = {
        {"ja", "118", "jp", "ja", "Japanese"},
        {"ar", "582", "ar", "ar", "Arabic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove_all(target());
        fs::remove_all(sandbox_.registryDir());
        for (const std::string& log : installerLogs()) {
            fs::remove(log);
        }
        sim_.reset();
        useBuild({{R"(name="Downloader_id" text="582")",
                   std::string(R"(name="Downloader_id" text=")") + c.downloaderId + "\""}});
        ASSERT_EQ(run({"--dir", target(), "--lang", c.code}), 0) << output_;

        EXPECT_EQ(sim_.usageLabels("SetLanguage", "Other"), std::vector<std::string>{c.reported});
        const std::vector<std::string> logs = installerLogs();
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = bltest::ReadFile(logs[0]);
        EXPECT_NE(log.find(std::string(" /LANG=") + c.installerCode + " "), std::string::npos)
            << log;
        EXPECT_EQ(uninstallValue(false, L"Inno Setup: Language"), c.installerCode);
        EXPECT_EQ(uninstallValue(true, L"Inno Setup: Language"), c.recorded);
    }
}

// Outcomes of the install worker that a user, a script or the statistics service sees, one run
// each: the exit status, the failure labels, the exception reports, what was downloaded, and
// what the run printed.
TEST_F(InstallFlowTest, WorkerOutcomesAsTheRunReportsThem) {
    const std::string reply =
        "<Downloader><Software_name>Kelvo Snapword</Software_name>"
        "<Software_version>1.0.0.0</Software_version><Process_name>Kelvo Snapword.exe"
        "</Process_name><Download_url>URL</Download_url><Extra_download_url>URL"
        "</Extra_download_url></Downloader>";
    sim_.putSparseFile("snapword_kelvo.zip", 2 * 1024 * 1024);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> productEdits;
        std::string settings;
        std::string packageUrl;  // empty: the valid reply
        int status;
        std::vector<std::string> flowErrors;
        const char* reportCode;  // every exception report's code; nullptr: none
        bool packageFetched;
        std::vector<std::string> sent;     // actions the statistics service received
        std::vector<std::string> notSent;  // and those it never did
        std::string printed;
        std::string leftBehind;  // a file the run leaves in the sandbox; empty: none to check
    };
    const std::string loop = "{http}/loop/files/snapword_kelvo.exe";
    const Case cases[] = {
        {"redirect loop",
         {},
         "",
         loop,
         2,
         {"DL022", "DL022", "DL022", "DL022"},
         "Url_Too_Many_Redirects",
         false,
         {"8.DownFail"},
         {"Md5CheckStart"},
         "box answered: Failed to connect to the server",
         ""},
        {"no usable package address",
         {},
         "",
         "http://cdn.kelvo.example/files/snapword_kelvo.exe",
         2,
         {"DL023"},
         nullptr,
         false,
         {"8.DownFail"},
         {"3.Downloading..."},
         "failed: download: no usable package address (result 14, DL023)\nlog: ",
         ""},
        {"a package that is not an installer",
         {{R"(snapword_kelvo\.exe)", "snapword_kelvo.zip"}},
         "",
         "{http}/files/snapword_kelvo.zip",
         0,
         {},
         nullptr,
         true,
         {"4.DownFinsh"},
         {"Md5CheckStart", "5.ProgramInstall"},
         "downloaded: the package is not an installer and was kept",
         "home/Desktop/snapword_kelvo/snapword_kelvo_1.0.0.0.apk"},
        {"package replaced by a tester",
         {},
         "ReplacePackage=1\n",
         "",
         0,
         {},
         nullptr,
         true,
         {"6.ProgramFinsh"},
         {},
         // The tester's box names the verified package before the installer runs it.
         "\xE7\xA8\x8B\xE5\xBA\x8F\xE5\x8C\x85\xE8\xB7\xAF\xE5\xBE\x84\xE6\x98\xAF"
         "\xEF\xBC\x9A  " +
             sandbox_.packageFolder() + "/snapword_kelvo_1.0.0.0.exe",
         "home/Programs/Kelvo Snapword/Kelvo Snapword.exe"},
        {"product started at once",
         {{R"(name="NeedStart_flag" text="0")", R"(name="NeedStart_flag" text="1")"}},
         "",
         "",
         0,
         {},
         nullptr,
         true,
         {"6.ProgramFinsh", "7.ProgramLaunch", "9.StartWindow"},
         {},
         "started the product",
         "home/Programs/Kelvo Snapword/started.log"},
        {"region refused",
         {{R"(name="ForbidCountries" text="[^"]*")", R"(name="ForbidCountries" text="US")"}},
         "",
         "",
         6,
         {},
         nullptr,
         false,
         {"CountryStartupForbided"},
         {"1.Launch", "2.DownStart"},
         "box answered: Sorry, does not provide service in your current region.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target());
        fs::remove_all(sandbox_.packageFolder());
        fs::remove_all(sandbox_.file("home/Desktop"));
        sim_.reset();
        if (c.packageUrl.empty()) {
            sim_.clearUpdateReply();
        } else {
            sim_.setUpdateReply(std::regex_replace(reply, std::regex("URL"), c.packageUrl));
        }
        useBuild(c.productEdits, c.settings);
        EXPECT_EQ(run({"--dir", target()}), c.status) << output_;

        EXPECT_EQ(sim_.usageLabels("FlowError", "Other"), c.flowErrors);
        const std::vector<std::string> reports = exceptionReports();
        EXPECT_EQ(reports.size(), c.reportCode == nullptr ? 0u : c.flowErrors.size());
        for (const std::string& report : reports) {
            // Its code, and the package address the run used.
            EXPECT_NE(report.find(std::string("&exception_code=") + c.reportCode + "&other="),
                      std::string::npos)
                << report;
            EXPECT_NE(report.find("%2Floop%2Ffiles%2Fsnapword_kelvo.exe"), std::string::npos)
                << report;
        }
        int fetched = 0;
        for (const Json::Value& request : sim_.requests("/files/snapword_kelvo")) {
            fetched += request["method"].asString() == "GET" ? 1 : 0;
        }
        EXPECT_EQ(fetched > 0, c.packageFetched) << fetched;
        std::vector<std::string> actions;
        for (const Event& event : sim_.usageEvents()) {
            actions.push_back(event.action);
        }
        for (const std::string& action : c.sent) {
            EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end()) << action;
        }
        for (const std::string& action : c.notSent) {
            EXPECT_EQ(std::find(actions.begin(), actions.end(), action), actions.end()) << action;
        }
        EXPECT_NE(output_.find(c.printed), std::string::npos) << output_;
        if (!c.leftBehind.empty()) {
            EXPECT_TRUE(fs::exists(sandbox_.file(c.leftBehind))) << c.leftBehind;
        }
    }
}

}  // namespace
