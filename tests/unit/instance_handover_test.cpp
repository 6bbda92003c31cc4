#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/UnixSocketHandover.h"
#include "tests/support/TempDir.h"

namespace {

class InstanceHandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        saved_ = saved == nullptr ? "" : saved;
        ::chmod(runtime_.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        }
    }

    bltest::TempDir runtime_;
    std::string saved_;
};

TEST_F(InstanceHandoverTest, SecondLaunchRaisesTheFirstOfItsClassOnly) {
    std::atomic<int> raised{0};
    {
        platform::UnixSocketHandover first;
        ASSERT_TRUE(first.Listen("BL_UI_Frame_582", [&raised] { ++raised; }));

        platform::UnixSocketHandover second;
        EXPECT_TRUE(second.AskToRaise("BL_UI_Frame_582"));
        EXPECT_EQ(raised, 1);
        EXPECT_TRUE(second.AskToRaise("BL_UI_Frame_582"));
        EXPECT_EQ(raised, 2);
        EXPECT_FALSE(second.AskToRaise("BL_UI_Frame_118"));
        // One instance answers per class.
        EXPECT_FALSE(second.Listen("BL_UI_Frame_582", [] {}));
        EXPECT_TRUE(second.Listen("BL_UI_Frame_118", [] {}));
    }
    // Gone with the instance: nobody answers, nothing is left in the folder.
    platform::UnixSocketHandover later;
    EXPECT_FALSE(later.AskToRaise("BL_UI_Frame_582"));
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
    EXPECT_EQ(raised, 2);
}

TEST_F(InstanceHandoverTest, SocketLeftByAnEndedInstanceIsTakenOver) {
    const std::string path = platform::UnixSocketHandover::SocketPath("BL_UI_Frame_582");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens

    platform::UnixSocketHandover asker;
    EXPECT_FALSE(asker.AskToRaise("BL_UI_Frame_582"));
    std::atomic<int> raised{0};
    platform::UnixSocketHandover instance;
    ASSERT_TRUE(instance.Listen("BL_UI_Frame_582", [&raised] { ++raised; }));
    EXPECT_TRUE(asker.AskToRaise("BL_UI_Frame_582"));
    EXPECT_EQ(raised, 1);
}

TEST_F(InstanceHandoverTest, ClassNamesStayInsideTheRuntimeFolder) {
    const std::string path = platform::UnixSocketHandover::SocketPath("../x/ y\"z");
    EXPECT_EQ(path, runtime_.path() + "/bl-window-.._x__y_z.sock");
    // A name too long for a socket address opens no channel.
    platform::UnixSocketHandover instance;
    EXPECT_FALSE(instance.Listen(std::string(200, 'a'), [] {}));
    EXPECT_FALSE(instance.AskToRaise(std::string(200, 'a')));
}

}  // namespace
