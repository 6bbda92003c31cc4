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
    void SetUp() override { platform::SetExecutablePathForTesting(dir.file("bl-downloader")); }
    void TearDown() override { platform::SetExecutablePathForTesting(""); }
    void writeSettings(const std::string& text) { dir.write("bl_downloader.cfg", text); }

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
    EXPECT_EQ(ServiceSettings::Get(service_keys::kGa4Collect),
              ServiceSettings::Default(service_keys::kGa4Collect));
    EXPECT_EQ(ServiceSettings::Get("NoSuchKey"), "");
}

TEST_F(LocalSettingsTest, ReleaseBuildIgnoresTheServicesSection) {
    EXPECT_TRUE(ServiceSettings::OverridesAllowed());  // tests run on a development build
    writeSettings("[Services]\nUpdateService=https://evil.test\nCaBundle=/tmp/evil.pem\n");
    bltest::LogCapture log;
    for (const auto key : {service_keys::kUpdateService, service_keys::kCaBundle}) {
        EXPECT_EQ(ServiceSettings::Get(key, false), ServiceSettings::Default(key));
        EXPECT_NE(ServiceSettings::Get(key, true), ServiceSettings::Default(key));
    }
    EXPECT_EQ(log.countStartingWith(" [Services] of the settings file ignored"), 1);
}
