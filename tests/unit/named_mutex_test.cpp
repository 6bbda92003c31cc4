#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/NamedMutex.h"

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

}  // namespace
