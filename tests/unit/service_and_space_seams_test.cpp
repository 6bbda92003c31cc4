// The machine side of the service manager and disk space seams, and the compiled geolocation
// address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ServiceDefaults.h"
#include "platform/DiskSpace.h"
#include "platform/Disks.h"
#include "platform/ServiceControl.h"
#include "src/settings/ServiceSettings.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ServiceState;

TEST(ServiceControlSeam, SystemdStatesMapToServiceStates) {
    const struct {
        const char* activeState;
        std::optional<ServiceState> state;
    } cases[] = {
        {"active", ServiceState::Running},
        {"reloading", ServiceState::Running},
        {"inactive", ServiceState::Stopped},
        {"failed", ServiceState::Stopped},
        {"activating", ServiceState::StartPending},
        {"deactivating", ServiceState::StopPending},
        {"", std::nullopt},
        {"maintenance", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ServiceStateOfActiveState(c.activeState), c.state) << c.activeState;
    }
}

TEST(ServiceControlSeam, WithoutSystemdThereIsNoManager) {
    struct stat info {};
    if (::lstat("/run/systemd/system", &info) == 0) {
        GTEST_SKIP() << "this machine runs systemd";
    }
    EXPECT_FALSE(platform::ServiceControl::Current().managerAvailable());
}

TEST(DiskSpaceSeam, AFolderYetToBeMadeIsOnTheVolumeOfTheFolderAboveIt) {
    bltest::TempDir dir;
    platform::DiskSpace& disks = platform::DiskSpace::Current();
    const auto existing = disks.volumeOf(dir.path());
    const auto missing = disks.volumeOf(dir.file("not/made/yet"));
    ASSERT_TRUE(existing.has_value());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->id, existing->id);
    EXPECT_TRUE(existing->freeBytes.has_value());
    EXPECT_FALSE(disks.volumeOf("relative/path").has_value());
    EXPECT_FALSE(disks.volumeOf("").has_value());
    // /proc is a volume of its own.
    EXPECT_NE(disks.volumeOf("/proc/self")->id, existing->id);
}

TEST(GeolocationSetting, TheCompiledAddressIsKeptEncodedAndReadPlain) {
    std::string_view stored;
    for (const auto& [key, value] : service_defaults::kTable) {
        if (key == service_keys::kGeoJsonService) {
            stored = value;
        }
    }
    const std::string plain = ServiceSettings::Default(service_keys::kGeoJsonService);
    EXPECT_EQ(plain.rfind("http", 0), 0u);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("://"), std::string_view::npos);
    EXPECT_NE(stored, plain);
}

}  // namespace
