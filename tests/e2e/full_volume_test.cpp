// The downloader on a volume that fills up during the download, as a user's machine meets it:
// the package folder is a small memory file system of its own (in a user and mount namespace,
// where the machine allows one). The run ends at once with the outcome for too little space,
// keeps its last good resume file, and the next run with room resumes from it.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/CDownloadTaskManager.h"
#include "tests/support/DownloaderSandbox.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 120000;
constexpr char kExecutableName[] = "bl-downloader_e2e9.exe";
constexpr char kPackage[] = "snapword_kelvo.exe";               // on the server
constexpr char kLocalPackage[] = "snapword_kelvo_1.0.0.0.exe";  // in the package folder

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The written part of each segment of a resume file: first byte and one past the last.
std::vector<std::pair<int64_t, int64_t>> WrittenParts(const std::string& package) {
    std::vector<std::pair<int64_t, int64_t>> parts;
    CDownloadTaskManager plan("", package, package + ".xml");
    if (plan.readTaskFile()) {
        for (size_t i = 0; i < plan.allTasks().size(); ++i) {
            const CDownloadTask* task = plan.downloadTask(i);
            if (task->DownloadedPos > task->StartPos) {
                parts.emplace_back(task->StartPos, task->DownloadedPos);
            }
        }
    }
    return parts;
}

TEST(FullVolumeTest, FullPackageFolderEndsTheRunWithTheSpaceOutcomeAndTheNextRunResumes) {
    if (std::system("unshare --map-current-user --mount true > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "this machine allows no user and mount namespace for a small volume";
    }
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    bltest::DownloaderSandbox sandbox;
    const std::string executable = sandbox.install(BL_BIN_DIR "/bl-downloader", kExecutableName);
    sim.writeSettings(executable);
    const std::string folder = sandbox.packageFolder();
    const std::string kept = sandbox.file("kept");
    const std::string target = sandbox.file("home/Programs");
    fs::create_directories(kept);

    // 2 MiB of room for a package of 3 MiB; what the folder holds at the end is kept.
    const std::string script =
        "mkdir -p " + Quoted(folder) + " && mount -t tmpfs -o size=2m,mode=700 tmpfs " +
        Quoted(folder) + " && { " + Quoted(executable) + " --unattended --dir " + Quoted(target) +
        "; status=$?; cp -a " + Quoted(folder) + "/. " + Quoted(kept) + "/; exit $status; }";
    auto full = sandbox.start("/usr/bin/unshare",
                              {"--map-current-user", "--mount", "/bin/sh", "-c", script},
                              "full.txt", {{"BROWSER", "true"}});
    ASSERT_TRUE(full->started());
    EXPECT_EQ(full->waitExit(kTimeoutMs), 5) << full->output();

    EXPECT_EQ(sim.usageLabels("FlowError", "Other"), std::vector<std::string>{"DL008"});
    const std::vector<std::string> space = sim.usageLabels("NoEnoughSpace", "Other");
    ASSERT_EQ(space.size(), 1u);
    EXPECT_EQ(space[0].rfind("download_", 0), 0u) << space[0];
    EXPECT_TRUE(sim.usageLabels("8.DownFail", "Download").empty());
    // No attempt after the first: the volume was full.
    EXPECT_EQ(sim.usageLabels("DownErrorCode", "Other"), std::vector<std::string>{"error16"});
    // A person is told so by the space box, as by the check before the download.
    EXPECT_NE(full->output().find("box answered: Insufficient local disk space"), std::string::npos)
        << full->output();

    const std::string keptPackage = kept + "/" + kLocalPackage;
    const std::vector<std::pair<int64_t, int64_t>> written = WrittenParts(keptPackage);
    ASSERT_FALSE(written.empty()) << "no resume file was kept";
    const std::string source = bltest::ReadFile(sim.dir() + "/files/" + kPackage);
    const std::string partial = bltest::ReadFile(keptPackage);
    for (const auto& [first, end] : written) {
        EXPECT_EQ(partial.compare(first, end - first, source, first, end - first), 0) << first;
    }

    // With room, the next run continues from the kept resume file and installs.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(keptPackage, folder + "/" + kLocalPackage);
    fs::copy_file(keptPackage + ".xml", folder + "/" + kLocalPackage + ".xml");
    sim.reset();
    auto roomy = sandbox.start(executable, {"--unattended", "--dir", target}, "roomy.txt",
                               {{"BROWSER", "true"}});
    EXPECT_EQ(roomy->waitExit(kTimeoutMs), 0) << roomy->output();
    for (const Json::Value& request : sim.requests(std::string("/files/") + kPackage)) {
        const std::string range = request["headers"].get("Range", "").asString();
        if (request["method"].asString() != "GET" || range.rfind("bytes=", 0) != 0) {
            continue;
        }
        const int64_t first = std::stoll(range.substr(6));
        const int64_t last = std::stoll(range.substr(range.find('-') + 1));
        for (const auto& [start, end] : written) {
            EXPECT_FALSE(first < end && last >= start) << range << " asks for kept bytes";
        }
    }
}

}  // namespace
