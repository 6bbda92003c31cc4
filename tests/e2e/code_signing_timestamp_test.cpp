// bl-sign with an RFC 3161 time-stamping authority (the simulator's /tsa): the stamp makes the
// signature outlive its certificate, which is what it is for; an authority that refuses leaves
// the file as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/SignatureVerifier.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

int Sh(const std::string& command, const std::string& log) {
    const int status = std::system(("( " + command + " ) > '" + log + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CodeSigningTimestampTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.ok());
        ASSERT_EQ(Sh("bash " BL_SOURCE_DIR "/tests/e2e/maker/pki.sh '" + dir_.file("pki") + "'",
                     dir_.file("pki.log")),
                  0)
            << bltest::ReadFile(dir_.file("pki.log"));
        // The maker's code-signing root and the simulator's CA, which issued the authority.
        roots_ = dir_.write("roots.pem", bltest::ReadFile(dir_.file("pki/code-root.pem")) +
                                             bltest::ReadFile(sim_.caPath()));
    }

    // A signed copy of a small program; bl-sign's exit status.
    int sign(const std::string& name, const std::string& timestampUrl) {
        fs::copy_file(BL_BIN_DIR "/bl-reg", dir_.file(name), fs::copy_options::overwrite_existing);
        std::string command = "'" BL_BIN_DIR "/bl-sign' --key '" + dir_.file("pki/maker.key") +
                              "' --cert '" + dir_.file("pki/maker.pem") + "'";
        if (!timestampUrl.empty())
            command += " --timestamp '" + timestampUrl + "'";
        return Sh(command + " '" + dir_.file(name) + "'", dir_.file("sign.log"));
    }

    bltest::SimServer sim_;
    bltest::TempDir dir_;
    std::string roots_;
};

TEST_F(CodeSigningTimestampTest, StampKeepsTheSignatureValidAfterTheCertificateExpires) {
    ASSERT_EQ(sign("stamped", sim_.httpUrl("/tsa")), 0) << bltest::ReadFile(dir_.file("sign.log"));
    EXPECT_NE(bltest::ReadFile(dir_.file("sign.log")).find("time-stamped"), std::string::npos);
    ASSERT_EQ(sign("plain", ""), 0) << bltest::ReadFile(dir_.file("sign.log"));

    platform::SignatureVerifier verifier(roots_, false);
    ASSERT_TRUE(verifier.bundleLoaded());
    EXPECT_TRUE(verifier.verifyFile(dir_.file("stamped")).ok());
    EXPECT_TRUE(verifier.verifyFile(dir_.file("plain")).ok());
    // Forty days on, the maker's thirty-day certificate has expired: only the stamped
    // signature, made while it was valid, still holds.
    verifier.setCheckTimeForTesting(std::time(nullptr) + 40L * 24 * 3600);
    EXPECT_TRUE(verifier.verifyFile(dir_.file("stamped")).ok());
    EXPECT_FALSE(verifier.verifyFile(dir_.file("plain")).ok());
}

TEST_F(CodeSigningTimestampTest, AuthorityThatRefusesLeavesTheFileAsItWas) {
    const std::string before = bltest::ReadFile(BL_BIN_DIR "/bl-reg");
    EXPECT_NE(sign("refused", sim_.httpUrl("/tsa?sim_tsa=reject")), 0);
    EXPECT_NE(bltest::ReadFile(dir_.file("sign.log")).find("refused"), std::string::npos)
        << bltest::ReadFile(dir_.file("sign.log"));
    EXPECT_EQ(bltest::ReadFile(dir_.file("refused")), before);
    // Nothing answers at all: the same.
    EXPECT_NE(sign("unanswered", "http://127.0.0.1:9/tsa"), 0);
    EXPECT_EQ(bltest::ReadFile(dir_.file("unanswered")), before);
}

}  // namespace
