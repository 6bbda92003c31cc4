// The downloader executable starts from its embedded skin (or one appended to it), loads the
// product configuration and writes its diagnostic log beside the package.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// The one diagnostic log in `folder`, or an empty path.
std::string FindLog(const std::string& folder) {
    std::error_code error;
    const std::regex name(R"(snapword_kelvo_\d{17}\.log)");
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (std::regex_match(entry.path().filename().string(), name)) {
            return entry.path().string();
        }
    }
    return {};
}

class DownloaderStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(sandbox_.file("tmp"));
        fs::create_directories(sandbox_.file("home"));
    }

    // Puts the executable into the sandbox as an unattended build (AutoRun: no usage reports
    // to wait for at exit) and runs it there; returns its exit status.
    int run(const std::string& built) {
        fs::create_directories(sandbox_.file("bin"));
        const std::string executable = sandbox_.file("bin/" + fs::path(built).filename().string());
        fs::copy_file(built, executable, fs::copy_options::overwrite_existing);
        fs::permissions(executable, fs::perms::owner_all, fs::perm_options::add);
        sandbox_.write("bin/bl_downloader.cfg", "[Settings]\nAutoRun=1\n");
        const std::string command =
            "env TMPDIR=" + Quote(sandbox_.file("tmp")) + " HOME=" + Quote(sandbox_.file("home")) +
            " XDG_CONFIG_HOME=" + Quote(sandbox_.file("home/.config")) +
            " BL_REGISTRY_DIR=" + Quote(sandbox_.file("registry")) + " LANG=C " +
            Quote(executable) + " > " + Quote(sandbox_.file("output.txt")) + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bltest::TempDir sandbox_;
};

TEST_F(DownloaderStartTest, EmbeddedSkinGivesTheShippedProductAndItsLog) {
    ASSERT_EQ(run(BL_BIN_DIR "/bl-downloader"), 0) << bltest::ReadFile(sandbox_.file("output.txt"));
    const std::string log = FindLog(sandbox_.file("tmp/snapword_kelvo"));
    ASSERT_FALSE(log.empty()) << bltest::ReadFile(sandbox_.file("output.txt"));
    const std::string text = bltest::ReadFile(log);
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(--\[Thread\]\(\d+\)  Downloader version: \d+\.\d+\.\d+\.\d+, )"
                         R"(64Bit: (True|False), proc_id=\d+\n)")))
        << text;
    EXPECT_NE(text.find("  Request For Product Config -- [Downloader Id]: 582 [Site Id]: 188 "
                        "[Language Id]: 1033\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Wait exit 3\n"), std::string::npos) << text;
}

TEST_F(DownloaderStartTest, AppendedSkinReplacesTheEmbeddedOne) {
    const std::string skin = sandbox_.file("skin");
    fs::copy(BL_SOURCE_DIR "/skin", skin, fs::copy_options::recursive);
    const std::string product = skin + "/configure/configure.xml";
    std::string text = bltest::ReadFile(product);
    text = std::regex_replace(text, std::regex(R"(name="Downloader_id" text="582")"),
                              R"(name="Downloader_id" text="118")");
    text = std::regex_replace(text, std::regex(R"(snapword_kelvo\.exe)"), "snapword_kelvo.apk");
    std::ofstream(product, std::ios::binary | std::ios::trunc) << text;

    const std::string reskinned = sandbox_.file("bl-downloader-118");
    const std::string pack = Quote(BL_BIN_DIR "/bl-skin") + " " + Quote(skin) + " " +
                             Quote(BL_BIN_DIR "/bl-downloader") + " " + Quote(reskinned);
    ASSERT_EQ(std::system(pack.c_str()), 0);

    ASSERT_EQ(run(reskinned), 0) << bltest::ReadFile(sandbox_.file("output.txt"));
    // Not an installer package: its folder, and the log, are on the desktop.
    const std::string log = FindLog(sandbox_.file("home/Desktop/snapword_kelvo"));
    ASSERT_FALSE(log.empty()) << bltest::ReadFile(sandbox_.file("output.txt"));
    EXPECT_NE(bltest::ReadFile(log).find("[Downloader Id]: 118 [Site Id]: 188"), std::string::npos);
    EXPECT_FALSE(fs::exists(sandbox_.file("tmp/snapword_kelvo")));
}

}  // namespace
