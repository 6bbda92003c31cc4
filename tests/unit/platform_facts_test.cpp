/*
 * Checks what the platform layer reports about a machine against known inputs: environment
 * variables, an os-release text, version stamps in files and sysfs paths. Where an answer depends
 * on the environment, the test sets the variables through a ScopedEnv, so the call under test must
 * run while that object lives. Files are made in a TempDir local to the test. Pointer width, user
 * id and drives belong to the running machine, so expectations about them are computed or kept
 * general.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Disks.h"
#include "platform/ExecutablePath.h"
#include "platform/FileVersion.h"
#include "platform/KnownFolders.h"
#include "platform/OsInfo.h"
#include "platform/ProxySettings.h"
#include "tests/support/TempDir.h"

namespace {

// Sets (or with nullptr unsets) environment variables for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            // The old value is copied into a string before the variable changes, because the
            // pointer from getenv may stop being valid once setenv or unsetenv runs.
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    // Restores in the order saved. A name should appear once per scope: if it were listed twice,
    // the second entry would have saved the first entry's new value, and that value would be left
    // behind.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

private:
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(KnownFolders, TempDesktopAndProgramFiles) {
    bltest::TempDir dir;
    {
        const ScopedEnv env({{"TMPDIR", "/var/tmp/x"}});
        EXPECT_EQ(platform::TempFolder(), "/var/tmp/x/");
    }
    // The cast gives the list one element type; a bare nullptr next to string literals would not
    // deduce. Unset, empty and relative values all fall back to "/tmp/".
    for (const char* tmp : {static_cast<const char*>(nullptr), "", "relative"}) {
        const ScopedEnv env({{"TMPDIR", tmp}});
        EXPECT_EQ(platform::TempFolder(), "/tmp/");
    }
    // The desktop entry comes after a comment and another entry, and its value needs $HOME
    // expanded and the closing slash dropped.
    dir.write("config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n");
    {
        // The temporary string behind c_str() lives to the end of this declaration, which is
        // enough because setenv copies the value.
        const ScopedEnv env(
            {{"HOME", dir.path().c_str()}, {"XDG_CONFIG_HOME", dir.file("config").c_str()}});
        EXPECT_EQ(platform::DesktopFolder(), dir.path() + "/Schreibtisch");
    }
    {
        // With no user-dirs file to read, the desktop falls back to "Desktop" under HOME.
        const ScopedEnv env({{"HOME", dir.path().c_str()}, {"XDG_CONFIG_HOME", "/nonexistent"}});
        EXPECT_EQ(platform::DesktopFolder(), dir.path() + "/Desktop");
        EXPECT_EQ(platform::ProgramFilesFolder(),
                  geteuid() == 0 ? "/opt" : dir.path() + "/.local/opt");
    }
}

// PRETTY_NAME wins over NAME; without it, NAME and VERSION are joined by a space, with quotes and
// backslash escapes resolved. A text with neither name gives an empty string, as a missing file
// does.
TEST(OsInfo, ReleaseNameFromOsReleaseFile) {
    bltest::TempDir dir;
    const struct {
        const char* content;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME='Some OS'\nVERSION=\"1.0 \\\"LTS\\\"\"\n", "Some OS 1.0 \"LTS\""},
        {"# only a comment\nID=x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::OsReleaseName(dir.write("os-release", c.content)), c.name);
    }
    EXPECT_EQ(platform::OsReleaseName(dir.file("missing")), "");
    EXPECT_EQ(platform::IsOs64Bit(), sizeof(void*) == 8);  // the test machines run 64-bit builds
}

TEST(FileVersion, OurExecutablesCarryTheBuildVersion) {
    EXPECT_EQ(platform::OwnFileVersion(), BL_PROJECT_VERSION);
    EXPECT_EQ(platform::FileVersionOf(platform::ExecutablePath()), BL_PROJECT_VERSION);

    bltest::TempDir dir;
    // Joined from two pieces because in a single literal the B would be read as another hex digit
    // of the \x01 escape.
    const std::string marker = std::string("\x01") + "BL-FILE-VERSION:";
    // A stamp that straddles two of the reader's chunks (64 KiB, so at 1 MiB too) is still found.
    std::string big(1 << 20, 'x');
    // The filler's last 5 bytes become the first 5 of the 17-byte marker, so the other 12 and the
    // version start exactly at offset 1048576, which is 16 * 65536.
    big.replace(big.size() - 5, 5, marker.substr(0, 5));
    EXPECT_EQ(platform::FileVersionOf(dir.write("split", big + marker.substr(5) + "1.2.3.4\x01")),
              "1.2.3.4");
    // A version needs four numeric parts; three parts or a part of 70000 give nothing. A malformed
    // stamp does not end the search, and "01" comes back as "1".
    const struct {
        std::string content;
        const char* version;
    } cases[] = {
        {"no stamp here", ""},
        {marker + "1.2.3\x01", ""},
        {marker + "1.2.3.70000\x01", ""},
        {marker + "a.b.c.d\x01" + marker + "9.8.7.6\x01", "9.8.7.6"},
        {marker + "01.2.3.4\x01", "1.2.3.4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FileVersionOf(dir.write("f", c.content)), c.version);
    }
    EXPECT_EQ(platform::FileVersionOf(dir.file("missing")), "");
}

// One address for both schemes is given bare; otherwise each scheme that has one gets its own
// "scheme=" entry. HTTPS_PROXY is read when https_proxy is unset, but HTTP_PROXY is set in each
// case and must not show up.
TEST(ProxySettings, FromEnvironment) {
    const struct {
        const char* http;
        const char* https;
        const char* upperHttps;
        const char* noProxy;
        const char* proxy;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ""},
        {"http://p:3128", "http://p:3128", nullptr, "localhost,.lan", "http://p:3128"},
        {"http://a:1", "http://b:2", nullptr, nullptr, "http=http://a:1;https=http://b:2"},
        {"http://a:1", nullptr, nullptr, nullptr, "http=http://a:1"},
        {nullptr, nullptr, "http://b:2", nullptr, "https=http://b:2"},
    };
    for (const auto& c : cases) {
        // All six variables are set or unset in each case, so proxy settings of the test machine
        // cannot leak into the result.
        const ScopedEnv env({{"http_proxy", c.http},
                             {"HTTP_PROXY", "http://ignored:1"},
                             {"https_proxy", c.https},
                             {"HTTPS_PROXY", c.upperHttps},
                             {"no_proxy", c.noProxy},
                             {"NO_PROXY", nullptr}});
        const auto config = platform::ProxyConfigFromEnvironment();
        EXPECT_EQ(config.proxy, c.proxy);
        EXPECT_EQ(config.bypass, c.noProxy ? c.noProxy : "");
        EXPECT_EQ(config.autoConfigUrl, "");
    }
}

TEST(Disks, BusTypesAndFreeSpace) {
    const struct {
        const char* sysfs;
        int busType;
    } cases[] = {
        {"../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/"
         "block/sdb/sdb1",
         platform::kBusUsb},
        {"../../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p2",
         platform::kBusNvme},
        {"../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2",
         platform::kBusSata},
        {"../../devices/pci0000:00/0000:00:04.0/virtio1/block/vda/vda1", platform::kBusVirtual},
        {"../../devices/platform/soc/mmc_host/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1",
         platform::kBusSd},
        {"../../devices/virtual/block/dm-0", platform::kBusUnknown},
        {"", platform::kBusUnknown},
    };
    // The bus is told from the path text. The USB and SATA samples both run through host and
    // target parts, so those alone cannot decide it.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::BusTypeOfSysfsPath(c.sysfs), c.busType) << c.sysfs;
    }
    bltest::TempDir dir;
    EXPECT_TRUE(platform::FreeBytesAvailable(dir.path()).has_value());
    // A path that does not exist gives no value, which a caller can tell from a full disk with 0
    // bytes free.
    EXPECT_FALSE(platform::FreeBytesAvailable(dir.file("missing/deeper")).has_value());
    for (const auto& drive : platform::FixedDrives()) {  // whatever this machine has
        EXPECT_EQ(drive.mountPoint.front(), '/');
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(drive.device.rfind("/dev/", 0), 0u);
    }
    EXPECT_EQ(platform::BusTypeOfMountPoint("/no/such/mount"), platform::kBusUnknown);
}
