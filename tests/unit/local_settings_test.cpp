/*
 * Checks how switches and service addresses are read from a settings file next to the executable,
 * and which of them a release build ignores. The fixture points the executable path at a temporary
 * folder, a test writes the file there, and the queries then find it through that path. Both kinds
 * of build are covered from one binary, because the lower-level queries take the kind as a bool
 * argument. Log capture shows that ignored settings are reported once.
 */
#include <gtest/gtest.h>

#include "platform/ExecutablePath.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the test as if the executable lived in a fresh folder, so that the settings file
// "beside the executable" is one the test writes.
class LocalSettingsTest : public ::testing::Test {
protected:
    // Must run before any query, since the settings path is derived from the folder of this path.
    // The executable itself is not created.
    void SetUp() override { platform::SetExecutablePathForTesting(dir.file("bl-downloader")); }
    void TearDown() override { platform::SetExecutablePathForTesting(""); }
    void writeSettings(const std::string& text) { dir.write("bl_downloader.cfg", text); }

    // Each test gets its own fixture object and so its own folder, which is why a test starts
    // without a settings file.
    bltest::TempDir dir;
};

}  // namespace

TEST_F(LocalSettingsTest, NoFileMeansEverySwitchOff) {
    EXPECT_EQ(LocalSettingsPath(), dir.file("bl_downloader.cfg"));
    EXPECT_FALSE(isTestEnv());
    EXPECT_FALSE(isReplacePackage());
    EXPECT_FALSE(isAutoRun());
    EXPECT_FALSE(isFullLog());
    EXPECT_FALSE(isSkipLimit());
}

// The value is read as a leading number and that number must equal 1: "01" and "1x" are on, while
// "2", "-1", "yes" and an empty value are off. A key placed before the [Settings] line or in
// another section does not count.
TEST_F(LocalSettingsTest, SwitchIsOnOnlyForExactlyOneInSettingsSection) {
    struct Case {
        const char* file;
        bool on;
    } cases[] = {
        {"[Settings]\nAutoRun=1\n", true},   {"[Settings]\nAutoRun=01\n", true},
        {"[Settings]\nAutoRun=1x\n", true},  {"[Settings]\nAutoRun=2\n", false},
        {"[Settings]\nAutoRun=-1\n", false}, {"[Settings]\nAutoRun=yes\n", false},
        {"AutoRun=1\n[Settings]\n", false},  {"[Other]\nAutoRun=1\n", false},
        {"[Settings]\nAutoRun=\n", false},   {"", false},
    };
    for (const auto& c : cases) {
        writeSettings(c.file);
        EXPECT_EQ(isAutoRun(), c.on) << c.file;
    }
}

// The file is rewritten between the queries, so keeping the first answer in memory would break the
// second half.
TEST_F(LocalSettingsTest, EachQueryReadsTheFileAgain) {
    writeSettings("[Settings]\nTestEnv=1\nSkipLimit=1\n");
    EXPECT_TRUE(isTestEnv());
    EXPECT_TRUE(isSkipLimit());
    EXPECT_FALSE(isFullLog());
    writeSettings("[Settings]\nTestEnv=0\nFullLog=1\nReplacePackage=1\n");
    EXPECT_FALSE(isTestEnv());
    EXPECT_TRUE(isFullLog());
    EXPECT_TRUE(isReplacePackage());
}

TEST_F(LocalSettingsTest, ServicesSectionOverridesCompiledDefaults) {
    const std::string compiled = ServiceSettings::Default(service_keys::kUpdateService);
    EXPECT_NE(compiled.find(".example"), std::string::npos);
    EXPECT_EQ(ServiceSettings::Get(service_keys::kUpdateService), compiled);

    writeSettings("[Services]\nUpdateService=https://127.0.0.1:8443\nCaBundle=/tmp/ca.pem\n");
    EXPECT_EQ(ServiceSettings::Get(service_keys::kUpdateService), "https://127.0.0.1:8443");
    EXPECT_EQ(ServiceSettings::Get(service_keys::kCaBundle), "/tmp/ca.pem");
    // An override works key by key: a service that the section does not name keeps its compiled
    // default, and an unknown key gives an empty string.
    EXPECT_EQ(ServiceSettings::Get(service_keys::kGa4Collect),
              ServiceSettings::Default(service_keys::kGa4Collect));
    EXPECT_EQ(ServiceSettings::Get("NoSuchKey"), "");
}

TEST_F(LocalSettingsTest, ReleaseBuildIgnoresTheServicesSection) {
    EXPECT_TRUE(ServiceSettings::OverridesAllowed());  // tests run on a development build
    writeSettings("[Services]\nUpdateService=https://evil.test\nCaBundle=/tmp/evil.pem\n");
    // The capture has to exist before the loop, as the ignored section is reported while the
    // queries run.
    bltest::LogCapture log;
    for (const auto key : {service_keys::kUpdateService, service_keys::kCaBundle}) {
        // The second argument says whether overrides are allowed. Passing false gives the release
        // behaviour within a development build, with the same file and key as the call below.
        EXPECT_EQ(ServiceSettings::Get(key, false), ServiceSettings::Default(key));
        EXPECT_NE(ServiceSettings::Get(key, true), ServiceSettings::Default(key));
    }
    // Two keys were refused in the loop, yet one line is expected, so the message belongs to the
    // section and not to the key.
    EXPECT_EQ(log.countStartingWith(" [Services] of the settings file ignored"), 1);
}

// A release build ignores the switches that lower trust or act without the user, says so once,
// and keeps the other two; a development build honours all five.
TEST_F(LocalSettingsTest, ReleaseBuildIgnoresTheSwitchesThatLowerTrust) {
    // All five switches are on in the file, so a difference in the results below can come only
    // from the kind of build.
    writeSettings("[Settings]\nTestEnv=1\nReplacePackage=1\nAutoRun=1\nFullLog=1\nSkipLimit=1\n");
    const struct {
        const char* key;
        bool inRelease;
    } cases[] = {
        {"TestEnv", false}, {"ReplacePackage", false}, {"AutoRun", false},
        {"FullLog", true},  {"SkipLimit", true},
    };
    bltest::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(IsTrustLoweringSwitch(c.key), !c.inRelease);
        EXPECT_TRUE(isLocalSwitchOn(c.key, true));
        EXPECT_EQ(isLocalSwitchOn(c.key, false), c.inRelease);
    }
    EXPECT_EQ(log.countStartingWith(" [Settings] TestEnv, AutoRun and ReplacePackage of the "
                                    "settings file ignored"),
              1);
    // Off in the file is off in both kinds, and nothing is logged for it.
    writeSettings("[Settings]\nAutoRun=0\n");
    EXPECT_FALSE(isLocalSwitchOn("AutoRun", true));
    EXPECT_FALSE(isLocalSwitchOn("AutoRun", false));
    // The plain queries follow the kind of this build.
    writeSettings("[Settings]\nAutoRun=1\nSkipLimit=1\n");
    // Compared with the build kind instead of a fixed value, because isAutoRun takes no argument
    // and follows the build it is compiled into.
    EXPECT_EQ(isAutoRun(), ServiceSettings::OverridesAllowed());
    EXPECT_TRUE(isSkipLimit());
}
