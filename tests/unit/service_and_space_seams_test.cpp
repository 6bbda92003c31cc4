// The machine side of the service manager and disk space seams, and the compiled geolocation
// address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ServiceDefaults.h"
#include "platform/DiskSpace.h"
#include "platform/Disks.h"
#include "platform/ServiceControl.h"
#include "settings/ServiceSettings.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ServiceState;

// The pairs pin both sides of the mapping: a reloading unit still counts as running, a failed one
// as stopped, and text the mapper does not know, the empty string included, gives nullopt rather
// than a guessed state.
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

// This directory exists only where systemd is the running init system, so its presence decides
// whether the check makes sense here. On a systemd machine the test skips instead of failing.
TEST(ServiceControlSeam, WithoutSystemdThereIsNoManager) {
    struct stat info {};
    if (::lstat("/run/systemd/system", &info) == 0) {
        GTEST_SKIP() << "this machine runs systemd";
    }
    EXPECT_FALSE(platform::ServiceControl::Current().managerAvailable());
}

// A stand-in for systemctl on PATH: "show" prints the states named by files beside it, "stop"
// answers as the file "stop" says (an exit code, or "hang").
class FakeSystemctl {
public:
    // The script finds its own folder through $0, so the answers can change between calls without
    // rewriting it. Each call first appends its arguments to "calls". A hang uses exec, which puts
    // sleep in the shell's own process, so no extra child is left between the caller and the
    // sleep.
    FakeSystemctl() {
        dir_.write("systemctl",
                   "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "echo \"$@\" >> \"$d/calls\"\n"
                   "case \"$1\" in\n"
                   "show) [ -f \"$d/show\" ] && cat \"$d/show\"; exit 0;;\n"
                   "stop) s=$(cat \"$d/stop\"); [ \"$s\" = hang ] && exec sleep 30; exit $s;;\n"
                   "esac\n"
                   "exit 1\n");
        // Without the execute bit the PATH search would pass over the script and could run a real
        // systemctl instead.
        chmod(dir_.file("systemctl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // The value is copied before setenv runs, because setenv may invalidate the pointer getenv
        // returned.
        savedPath_ = path == nullptr ? "" : path;
        // The fake's folder goes in front, so it wins over a real systemctl, while the old PATH
        // stays behind it for the sh, cat, dirname and sleep the script needs.
        setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so PATH no longer names the
    // folder by the time dir_ goes away.
    ~FakeSystemctl() { setenv("PATH", savedPath_.c_str(), 1); }
    void show(const std::string& text) { dir_.write("show", text); }
    void stop(const std::string& answer) { dir_.write("stop", answer); }
    std::string calls() const { return bltest::ReadFile(dir_.file("calls")); }

private:
    bltest::TempDir dir_;
    std::string savedPath_;
};

TEST(ServiceControlSeam, SystemctlAnswersBecomeExistenceStateAndStopResults) {
    FakeSystemctl systemctl;
    platform::ServiceControl& services = platform::ServiceControl::Current();
    systemctl.show("LoadState=not-found\nActiveState=inactive\n");
    EXPECT_FALSE(services.serviceExists("Svc"));
    systemctl.show("LoadState=loaded\nActiveState=deactivating\n");
    EXPECT_TRUE(services.serviceExists("Svc"));
    EXPECT_EQ(services.queryState("Svc"), ServiceState::StopPending);
    // A loaded unit whose answer lacks the ActiveState line has no known state, which must not be
    // mistaken for Stopped.
    systemctl.show("LoadState=loaded\n");
    EXPECT_EQ(services.queryState("Svc"), std::nullopt);

    // The fake's exit code alone settles these results: 0 means Stopped, 1 means Refused. The call
    // list below shows no "show" after a "stop".
    systemctl.stop("0");
    EXPECT_EQ(services.stopAndWait("Svc", 10000), platform::ServiceControl::StopResult::Stopped);
    systemctl.stop("1");
    EXPECT_EQ(services.stopAndWait("Svc", 10000), platform::ServiceControl::StopResult::Refused);
    // The wait ends at its bound and leaves the stop to the manager.
    systemctl.stop("hang");
    // The bound of 200 ms is far below the fake's 30 s sleep, so only giving up the wait can
    // produce Pending.
    EXPECT_EQ(services.stopAndWait("Svc", 200), platform::ServiceControl::StopResult::Pending);
    // Four queries and three stops, in order. The "--" ends the options, so a service name
    // starting with a dash could not be read as one.
    EXPECT_EQ(systemctl.calls(),
              "show --property=LoadState --property=ActiveState -- Svc\n"
              "show --property=LoadState --property=ActiveState -- Svc\n"
              "show --property=LoadState --property=ActiveState -- Svc\n"
              "show --property=LoadState --property=ActiveState -- Svc\n"
              "stop --no-ask-password -- Svc\n"
              "stop --no-ask-password -- Svc\n"
              "stop --no-ask-password -- Svc\n");
}

TEST(DiskSpaceSeam, AFolderYetToBeMadeIsOnTheVolumeOfTheFolderAboveIt) {
    bltest::TempDir dir;
    platform::DiskSpace& disks = platform::DiskSpace::Current();
    const auto existing = disks.volumeOf(dir.path());
    // Three levels are missing, so looking at the direct parent is not enough: the lookup has to
    // climb until it reaches a folder that exists.
    const auto missing = disks.volumeOf(dir.file("not/made/yet"));
    ASSERT_TRUE(existing.has_value());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->id, existing->id);
    EXPECT_TRUE(existing->freeBytes.has_value());
    // Relative and empty paths have no volume; they are not resolved against the working
    // directory.
    EXPECT_FALSE(disks.volumeOf("relative/path").has_value());
    EXPECT_FALSE(disks.volumeOf("").has_value());
    // /proc is a volume of its own.
    EXPECT_NE(disks.volumeOf("/proc/self")->id, existing->id);
}

TEST(GeolocationSetting, TheCompiledAddressIsKeptEncodedAndReadPlain) {
    std::string_view stored;
    // If the key is not in the table, stored stays empty and the check for a non-empty value below
    // fails.
    for (const auto& [key, value] : service_defaults::kTable) {
        if (key == service_keys::kGeoJsonService) {
            stored = value;
        }
    }
    const std::string plain = ServiceSettings::Default(service_keys::kGeoJsonService);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(plain.rfind("http", 0), 0u);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("://"), std::string_view::npos);
    EXPECT_NE(stored, plain);
}

}  // namespace
