/*
 * Runs the helper functions against real files and a file-backed registry store instead of mocks.
 * The registry tests build a ScratchRegistry first, which redirects the store through an
 * environment variable, so whatever they write ends with that test. The file tests lay out a small
 * folder tree and search it, and the firewall test reads its result from captured log lines. Since
 * the redirection is process-wide, two scratch registries must not be alive at the same time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ExecutablePath.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "src/FuntionImpl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace FuntionImpl;
using platform::RegHive;

namespace {

// Points the registry store at a scratch folder for one test.
class ScratchRegistry {
public:
    // The folder already exists here although dir_ is declared last, because members are built
    // before the constructor body runs. On the way out the variable is unset first and the folder
    // goes after it.
    ScratchRegistry() { setenv("BL_REGISTRY_DIR", dir_.path().c_str(), 1); }
    ~ScratchRegistry() { unsetenv("BL_REGISTRY_DIR"); }
    const bltest::TempDir& dir() const { return dir_; }

private:
    bltest::TempDir dir_;
};

}  // namespace

TEST(FuntionImplSystem, RegistryStringsKeepTheReadLimit) {
    const ScratchRegistry registry;
    EXPECT_EQ(ReadRegString(RegHive::LocalMachine, L"SOFTWARE\\GuidGuidold", L"guid"), L"");
    ASSERT_TRUE(WriteRegString(RegHive::LocalMachine, L"SOFTWARE\\GuidGuidold", L"guid", L"ABC"));
    // Key and value names match in any letter case, while the same names under the other hive stay
    // separate.
    EXPECT_EQ(ReadRegString(RegHive::LocalMachine, L"software\\guidguidold", L"GUID"), L"ABC");
    EXPECT_EQ(ReadRegString(RegHive::CurrentUser, L"SOFTWARE\\GuidGuidold", L"guid"), L"");

    // The limit applies on reading, not on writing: 129 characters come back whole, while 130 are
    // stored successfully but read as an empty string, not as a shortened one.
    const std::wstring longest(129, L'x');
    ASSERT_TRUE(WriteRegString(RegHive::CurrentUser, L"Software\\T", L"v", longest));
    EXPECT_EQ(ReadRegString(RegHive::CurrentUser, L"Software\\T", L"v"), longest);
    ASSERT_TRUE(WriteRegString(RegHive::CurrentUser, L"Software\\T", L"v", longest + L"x"));
    EXPECT_EQ(ReadRegString(RegHive::CurrentUser, L"Software\\T", L"v"), L"");

    // A damaged hive: reads give nothing and writes fail, leaving the file alone.
    registry.dir().write("HKCU.hive", "damaged");
    EXPECT_EQ(ReadRegString(RegHive::CurrentUser, L"Software\\T", L"v"), L"");
    EXPECT_FALSE(WriteRegString(RegHive::CurrentUser, L"Software\\T", L"v", L"new"));
}

TEST(FuntionImplSystem, OsNameUsesTheRegistryBuild) {
    const ScratchRegistry registry;
    const std::string fresh = GetOSName();  // the fresh store's build is below the threshold
    EXPECT_NE(fresh, "Windows 11");
    ASSERT_TRUE(WriteRegString(RegHive::LocalMachine,
                               L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion",
                               L"CurrentBuild", L"22000"));
    EXPECT_EQ(GetOSName(), "Windows 11");
    EXPECT_TRUE(IsWow64());
}

TEST(FuntionImplSystem, FilesAndVersions) {
    bltest::TempDir dir;
    dir.write("a/b/target.txt", "12345");
    dir.write("a/c/other.txt", "");
    dir.write("top.txt", "x");
    dir.write("a/a0/target.txt/inner", "a folder of the wanted name");
    EXPECT_EQ(FindFileInTree(platform::Widen(dir.path()), L"top.txt"),
              platform::Widen(dir.path() + "/top.txt"));
    // The trailing slash on the root must not show up as a double slash in the result. The folder
    // a/a0/target.txt has the wanted name too, but only a regular file counts as a find.
    EXPECT_EQ(FindFileInTree(platform::Widen(dir.path() + "/"), L"target.txt"),
              platform::Widen(dir.path() + "/a/b/target.txt"));
    EXPECT_EQ(FindFileInTree(platform::Widen(dir.path()), L"missing.txt"), L"");
    // A link back up the tree does not make the search endless.
    std::filesystem::create_directory_symlink(dir.path(), dir.file("a/loop"));
    // A missing name forces a walk of the whole tree, so a search that followed a/loop would
    // descend through a/loop/a/loop and onwards.
    EXPECT_EQ(FindFileInTree(platform::Widen(dir.path()), L"missing.txt"), L"");

    // The running test binary carries the project version itself; a file without version data
    // gives an empty string, not an error.
    EXPECT_EQ(GetFileVersion(platform::Widen(platform::ExecutablePath())), BL_PROJECT_VERSION);
    EXPECT_EQ(GetFileVersion(platform::Widen(dir.file("top.txt"))), "");
    EXPECT_EQ(GetDriveBusType(L"C"), 0);
    EXPECT_EQ(GetDriveBusType(L"/no/such/mount"), 0);
}

TEST(FuntionImplSystem, FirewallIsReportedUnreachableInTheLogOnly) {
    // One log line; the program's own output stays empty (the start test checks it).
    bltest::LogCapture log;
    EXPECT_EQ(AuthorizeProgramInFirewall(L"/opt/Kelvo/Kelvo.exe"), -1);
    EXPECT_EQ(log.countStartingWith(" No per-program firewall here, /opt/Kelvo/Kelvo.exe"), 1);
}
