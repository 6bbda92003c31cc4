// A toolkit product from window start to the finish page: the build re-skinned with the product
// file's toolkit row on, run unattended in a sandbox against the simulator. Its kit list names two
// sub-programs, one signed by a CA nobody trusts: the main product and the trusted sub-program are
// installed, the other is downloaded and checked but never started. The privacy links and the
// banners are asked for with a valid signature, and the running view shows a downloaded banner.
// A sub-program whose download is refused has three tries, and its failures never fail the run.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "tests/support/DownloaderSandbox.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 180000;
// The tag after the last '_' is 26 characters beginning with "2": the channel symbol is "00kit1".
constexpr char kExecutableName[] = "bl-downloader_2000000000000000000000kit1.exe";
constexpr char kContentKey[] = "bl-sim-test-key1";

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// True when a request target's "verify" signs the query before it with the simulator's key.
bool SignedWithKey(const std::string& target) {
    const size_t question = target.find('?');
    const size_t verify = target.rfind("&verify=");
    if (question == std::string::npos || verify == std::string::npos || verify < question) {
        return false;
    }
    return target.substr(verify + 8) ==
           Md5Hex(target.substr(question + 1, verify - question - 1) + kContentKey);
}

class ToolkitInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.ok());
        const std::string reskinned = sandbox_.reskinnedDownloader(
            "bl-downloader-toolkit",
            {{R"(name="IsToolkit" text="0")", R"(name="IsToolkit" text="1")"}});
        ASSERT_FALSE(reskinned.empty());
        executable_ = sandbox_.install(reskinned, kExecutableName);
        sim_.writeSettings(executable_);
        // The German terms link of the privacy reply is empty.
        setService("ContentService", sim_.httpsBase() + "/content/privacy=partial");
    }

    void setService(const std::string& key, const std::string& value) {
        const std::string settings =
            fs::path(executable_).parent_path().string() + "/bl_downloader.cfg";
        std::string text = bltest::ReadFile(settings);
        const size_t line = text.find("\n" + key + " =");
        ASSERT_NE(line, std::string::npos);
        text.erase(line + 1, text.find('\n', line + 1) - line);
        text += key + " = " + value + "\n";
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
    }

    int run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--unattended");
        // The installer takes a few seconds, so the carousel turns to a downloaded banner.
        auto process = sandbox_.start(executable_, arguments, "run.txt",
                                      {{"BROWSER", "true"},
                                       {"BL_DEMO_SETUP_SLEEP_MS", "3500"},
                                       {"BL_DEMO_SETUP_ARGV", argvFile()}});
        EXPECT_TRUE(process->started());
        const std::optional<int> status = process->waitExit(kTimeoutMs);
        output_ = process->output();
        return status.value_or(-1);
    }

    // Where the demo installers record the arguments they received, a line per run.
    std::string argvFile() const { return sandbox_.file("installer-argv.json"); }

    // The log files the run left (its diagnostic log and the installers' logs), one after the
    // other.
    std::string diagnosticLog() const {
        std::string text;
        for (const char* folder : {"home", "tmp"}) {
            for (const auto& entry : fs::recursive_directory_iterator(sandbox_.file(folder))) {
                if (entry.is_regular_file() && entry.path().extension() == ".log") {
                    text += bltest::ReadFile(entry.path().string());
                }
            }
        }
        return text;
    }

    // The events, funnel steps and log lines of a run whose first sub-program was refused
    // `refusals` times.
    void expectTriesOfARefusedSubProgram(int refusals) const;

    bltest::SimServer sim_;
    bltest::DownloaderSandbox sandbox_;
    std::string executable_;
    std::string output_;
};

TEST_F(ToolkitInstallTest, InstallsTheProductAndOnlyTheSubProgramWhoseSignatureVerifies) {
    const std::string target = sandbox_.file("home/Programs");
    const std::string pictures = sandbox_.file("pictures");
    fs::create_directories(pictures);
    ASSERT_EQ(run({"--dir", target, "--screenshots", pictures}), 0) << output_;

    const std::string product = target + "/Kelvo Snapword";
    EXPECT_TRUE(fs::exists(product + "/Kelvo Snapword.exe")) << output_;
    EXPECT_TRUE(fs::exists(product + "/Notes/Kelvo Snapword.exe")) << output_;
    EXPECT_FALSE(fs::exists(product + "/Clock")) << output_;

    // The trusted sub-program's installer was handed exactly its folder, the run's language and
    // campaign and a log beside its package, and ran from the package that was checked; the
    // untrusted one never ran.
    std::vector<Json::Value> runs;
    {
        std::istringstream lines(bltest::ReadFile(argvFile()));
        std::string line;
        while (std::getline(lines, line)) {
            Json::Value record;
            std::istringstream text(line);
            ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &record, nullptr));
            runs.push_back(record);
        }
    }
    ASSERT_EQ(runs.size(), 2u) << output_;
    const Json::Value& kit = runs[1];
    ASSERT_EQ(kit.size(), 10u);
    const std::string package = kit[0].asString();
    EXPECT_EQ(fs::path(package).filename(), "kit_notes_2.1.0.exe");
    const std::vector<std::string> expected = {"/VERYSILENT", "/SP-",
                                               "/NORESTART",  "/DIR=" + product + "/Notes",
                                               "/LANG=en",    "/LOG=" + package + ".install.log",
                                               "/sptrack",    kExecutableName,
                                               package};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kit[static_cast<Json::ArrayIndex>(i + 1)].asString(), expected[i]) << i;
    }
    EXPECT_NE(diagnosticLog().find(" Install finish: 0"), std::string::npos);

    // The kit list was asked for with the channel symbol of the executable's name; both
    // sub-programs were downloaded.
    const Json::Value kits = sim_.requests("/kitDownloads");
    ASSERT_EQ(kits.size(), 1u) << output_;
    EXPECT_NE(kits[0]["target"].asString().find("t=00kit1&package_type="), std::string::npos);
    EXPECT_FALSE(sim_.requests("/files/kit_notes.exe").empty());
    EXPECT_FALSE(sim_.requests("/files/kit_clock.exe").empty());

    // Events of the sub-programs: both downloaded and checked, only the trusted one installed.
    EXPECT_EQ(sim_.usageLabels("3.DownloadingIsChToolKit"),
              (std::vector<std::string>{"1501", "1502"}));
    EXPECT_EQ(sim_.usageLabels("4.DownFinshIsChToolKit"),
              (std::vector<std::string>{"1501", "1502"}));
    EXPECT_EQ(sim_.usageLabels("Md5CheckStartIsChToolKit"),
              (std::vector<std::string>{"1501", "1502"}));
    EXPECT_EQ(sim_.usageLabels("Md5CheckFinshIsChToolKit"),
              (std::vector<std::string>{"1501", "1502"}));
    EXPECT_EQ(sim_.usageLabels("5.ProgramInstallIsChToolKit"), (std::vector<std::string>{"1501"}));
    EXPECT_EQ(sim_.usageLabels("6.ProgramFinshIsChToolKit"), (std::vector<std::string>{"1501"}));
    EXPECT_TRUE(sim_.usageLabels("DownErrorIsChToolKitErrorCode").empty());

    // Progress: the main package fills 0-40, the sub-programs 40-60 and 60-80, all before the
    // check begins.
    const size_t check = output_.find("stage: checking the package");
    for (const char* line : {"progress 40%", "progress 60%", "progress 80%"}) {
        EXPECT_LT(output_.find(line), check) << output_;
    }
    // The running view with a downloaded banner on screen is kept for a look.
    fs::create_directories(BL_BUILD_DIR "/screenshots");
    bool bannerPictured = false;
    for (const auto& entry : fs::directory_iterator(pictures)) {
        if (entry.path().filename().string().find("banner") != std::string::npos) {
            bannerPictured = true;
            fs::copy_file(entry.path(), BL_BUILD_DIR "/screenshots/toolkit-running-banner.png",
                          fs::copy_options::overwrite_existing);
        }
    }
    EXPECT_TRUE(bannerPictured) << output_;

    // Privacy links and banners were asked for with a valid signature.
    const Json::Value privacy = sim_.requests("/content/privacy=partial/api/v1/user_privacy_info");
    const Json::Value banners = sim_.requests("/content/privacy=partial/api/v1/banners");
    ASSERT_FALSE(privacy.empty());
    ASSERT_FALSE(banners.empty());
    EXPECT_TRUE(SignedWithKey(privacy[0]["target"].asString())) << privacy[0]["target"].asString();
    EXPECT_TRUE(SignedWithKey(banners[0]["target"].asString())) << banners[0]["target"].asString();
    // The German entry's terms link is empty: reported, and the default kept.
    EXPECT_EQ(sim_.usageLabels("FlowError"), (std::vector<std::string>{"DL005"}));
    EXPECT_FALSE(sim_.requests("/files/banners/1.png").empty());
    EXPECT_FALSE(sim_.requests("/files/banners/2.jpg").empty());

    // The log never holds the signing key.
    bool logFound = false;
    for (const char* folder : {"home", "tmp"}) {
        for (const auto& entry : fs::recursive_directory_iterator(sandbox_.file(folder))) {
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                logFound = true;
                EXPECT_EQ(bltest::ReadFile(entry.path().string()).find(kContentKey),
                          std::string::npos)
                    << entry.path();
            }
        }
    }
    EXPECT_TRUE(logFound);
}

}  // namespace

namespace {

TEST_F(ToolkitInstallTest, AnEntryWhoseFolderLeavesTheInstallFolderIsRefused) {
    // The kit list adds a third entry whose install folder is "../../outside".
    setService("KitService", sim_.httpsBase() + "/content/kit=bad");

    const std::string target = sandbox_.file("home/Programs");
    ASSERT_EQ(run({"--dir", target}), 0) << output_;
    EXPECT_TRUE(fs::exists(target + "/Kelvo Snapword/Notes/Kelvo Snapword.exe")) << output_;
    EXPECT_EQ(sim_.usageLabels("3.DownloadingIsChToolKit"),
              (std::vector<std::string>{"1501", "1502"}));
    EXPECT_TRUE(sim_.requests("/files/x.exe").empty());
    EXPECT_FALSE(fs::exists(sandbox_.file("home/outside")));
}

// The trusted sub-program's first bytes are refused the first `refusals` times they are asked
// for, which ends each of its first `refusals` downloads; it has three tries.
void ToolkitInstallTest::expectTriesOfARefusedSubProgram(int refusals) const {
    const int failures = std::min(refusals, 3);
    const bool installed = refusals < 3;
    const auto repeated = [](int count, const std::string& text) {
        return std::vector<std::string>(count, text);
    };
    const auto withSecond = [](std::vector<std::string> labels) {
        labels.push_back("1502");
        return labels;
    };
    const std::vector<std::string> good =
        installed ? std::vector<std::string>{"1501"} : std::vector<std::string>{};

    // Every try is announced; each failed one leaves its result and its failure label.
    EXPECT_EQ(sim_.usageLabels("3.DownloadingIsChToolKit"),
              withSecond(repeated(installed ? failures + 1 : failures, "1501")));
    EXPECT_EQ(sim_.usageLabels("DownErrorIsChToolKitErrorCode"), repeated(failures, "error12"));
    EXPECT_EQ(sim_.usageLabels("FlowErrorIsChToolKitErrorCode"), repeated(failures, "DL017"));
    // Only a finished download is checked and, with a signature that verifies, installed.
    EXPECT_EQ(sim_.usageLabels("4.DownFinshIsChToolKit"), withSecond(good));
    EXPECT_EQ(sim_.usageLabels("Md5CheckFinshIsChToolKit"), withSecond(good));
    EXPECT_EQ(sim_.usageLabels("5.ProgramInstallIsChToolKit"), good);
    EXPECT_EQ(sim_.usageLabels("6.ProgramFinshIsChToolKit"), good);
    // Failures of a sub-program are not failures of the run.
    EXPECT_TRUE(sim_.usageLabels("8.DownFail").empty());
    EXPECT_EQ(sim_.usageLabels("4.DownFinsh"), (std::vector<std::string>{"First"}));

    // The funnel's download step of the sub-program is sent on each try, its end once at most.
    const std::vector<std::string> actions = sim_.funnelActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Downloading_1501"),
              installed ? failures + 1 : failures);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "DownFinsh_1501"), installed ? 1 : 0);

    // The log numbers the tries of sub-program 0 of 2, and the failed ones.
    const std::string log = diagnosticLog();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string tried = " SubProgram Info: 0/2, " + std::to_string(attempt) + "/3";
        const std::string fail =
            " SubProgram Download Fail: 12, 0/2, " + std::to_string(attempt) + "/3";
        EXPECT_EQ(log.find(tried) != std::string::npos, attempt <= failures) << tried;
        EXPECT_EQ(log.find(fail) != std::string::npos, attempt < failures) << fail;
    }
    EXPECT_EQ(log.find(" SubProgram Info: 1/2, 1/3"), std::string::npos);
}

TEST_F(ToolkitInstallTest, ASubProgramRefusedTwiceIsInstalledOnItsThirdTry) {
    setService("KitService", sim_.httpsBase() + "/content/kit_fails=2");
    const std::string target = sandbox_.file("home/Programs");
    ASSERT_EQ(run({"--dir", target}), 0) << output_;
    EXPECT_TRUE(fs::exists(target + "/Kelvo Snapword/Kelvo Snapword.exe")) << output_;
    EXPECT_TRUE(fs::exists(target + "/Kelvo Snapword/Notes/Kelvo Snapword.exe")) << output_;
    expectTriesOfARefusedSubProgram(2);
}

TEST_F(ToolkitInstallTest, ASubProgramRefusedThreeTimesIsPassedOver) {
    setService("KitService", sim_.httpsBase() + "/content/kit_fails=3");
    const std::string target = sandbox_.file("home/Programs");
    ASSERT_EQ(run({"--dir", target}), 0) << output_;
    EXPECT_TRUE(fs::exists(target + "/Kelvo Snapword/Kelvo Snapword.exe")) << output_;
    EXPECT_FALSE(fs::exists(target + "/Kelvo Snapword/Notes")) << output_;
    expectTriesOfARefusedSubProgram(3);
}

}  // namespace
