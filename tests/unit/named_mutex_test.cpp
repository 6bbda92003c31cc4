#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/NamedMutex.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

std::string UniqueName(const char* base) {
    return std::string(base) + std::to_string(getpid());
}

// Whether another process can take the lock file right now (util-linux flock, non-blocking).
bool OtherProcessCanLock(const platform::NamedMutex& mutex) {
    const std::string file = platform::NamedMutex::RuntimeDir() + mutex.name() + ".lock";
    return std::system(("flock -n '" + file + "' true").c_str()) == 0;
}

TEST(NamedMutexTest, InstancesOfOneNameExcludeEachOtherInProcess) {
    const std::string name = UniqueName("bltest_same_");
    platform::NamedMutex first(name);
    platform::NamedMutex second(name);
    platform::NamedMutex other(name + "_other");
    {
        std::lock_guard<platform::NamedMutex> held(first);
        EXPECT_FALSE(second.try_lock());
        EXPECT_TRUE(other.try_lock());
        other.unlock();
    }
    EXPECT_TRUE(second.try_lock());
    second.unlock();
}

TEST(NamedMutexTest, HolderExcludesOtherProcesses) {
    platform::NamedMutex mutex(UniqueName("bltest_cross_"));
    ASSERT_TRUE(mutex.isCrossProcess());
    mutex.lock();
    EXPECT_FALSE(OtherProcessCanLock(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherProcessCanLock(mutex));
}

TEST(NamedMutexTest, SlashInANameStaysInsideTheRuntimeFolder) {
    platform::NamedMutex mutex(UniqueName("../bltest_escape_"));
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    const std::string inside = platform::NamedMutex::RuntimeDir() + ".._bltest_escape_" +
                               std::to_string(getpid()) + ".lock";
    EXPECT_EQ(std::system(("test -f '" + inside + "'").c_str()), 0);
    std::remove(inside.c_str());
}

// Without a runtime folder the lock file goes to a folder of the user's home, which nobody else
// can make first; someone else's folder of the old name in the shared temporary folder no longer
// turns the lock off.
TEST(NamedMutexTest, WithoutARuntimeFolderTheLockLivesInTheUsersOwnFolder) {
    bltest::TempDir root;
    const bltest::UserFoldersSandbox folders(root, "tmp", {"XDG_RUNTIME_DIR"});
    unsetenv("XDG_RUNTIME_DIR");
    const std::string planted = root.file("tmp/bl-downloader-" + std::to_string(geteuid()));
    std::filesystem::create_directories(root.file("theirs"));
    std::filesystem::create_directory_symlink(root.file("theirs"), planted);

    const std::string expected = root.file("home/.cache/bl-downloader/run/");
    EXPECT_EQ(platform::NamedMutex::RuntimeDir(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    platform::NamedMutex mutex(UniqueName("bltest_home_"));
    EXPECT_TRUE(mutex.isCrossProcess()) << mutex.crossProcessError();
    mutex.lock();
    EXPECT_FALSE(OtherProcessCanLock(mutex));
    mutex.unlock();
    EXPECT_TRUE(std::filesystem::is_empty(root.file("theirs")));
}

// When no folder can be had at all, the mutex says so and why instead of locking in silence.
TEST(NamedMutexTest, WithoutAnyPrivateFolderTheMutexSaysWhyItIsNotCrossProcess) {
    bltest::TempDir root;
    const bltest::UserFoldersSandbox folders(root, "tmp", {"XDG_RUNTIME_DIR"});
    unsetenv("XDG_RUNTIME_DIR");
    // The cache folder is a file, and the temporary folder's entry is someone else's link.
    setenv("XDG_CACHE_HOME", root.write("cache", "not a folder").c_str(), 1);
    const std::string planted = root.file("tmp/bl-downloader-" + std::to_string(geteuid()));
    std::filesystem::create_directories(root.file("theirs"));
    std::filesystem::create_directory_symlink(root.file("theirs"), planted);

    std::string why;
    EXPECT_EQ(platform::NamedMutex::RuntimeDir(&why), "");
    EXPECT_NE(why.find("XDG_RUNTIME_DIR is not set"), std::string::npos) << why;
    EXPECT_NE(why.find(planted + " is not a private folder of this user"), std::string::npos)
        << why;
    platform::NamedMutex mutex(UniqueName("bltest_nowhere_"));
    EXPECT_FALSE(mutex.isCrossProcess());
    EXPECT_EQ(mutex.crossProcessError(), why);
    EXPECT_TRUE(std::filesystem::is_empty(root.file("theirs")));
}

}  // namespace
