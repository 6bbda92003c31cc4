// libblweblog.so as another program uses it: loaded with dlopen, its three C entry points
// looked up by name. The loading program is a copy of this test binary in a folder of its own,
// so that the library finds the settings file that points it at the simulator.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ExecutablePath.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

constexpr const char* kChildSwitch = "BLTEST_WEBLOG_LIBRARY_CHILD";

using CreateFn = void* (*)();
using DestroyFn = void (*)(void*);
using NsisLogFn = int (*)(int, int, int, int);

}  // namespace

TEST(WebLogLibraryTest, ALoadedLibraryReportsAnOperationToTheWebLogService) {
    if (std::getenv(kChildSwitch)) {
        GTEST_SKIP();
    }
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    bltest::TempDir app;
    bltest::TempDir registry;
    const std::string program = app.file("loader");
    std::filesystem::copy_file(platform::ExecutablePath(), program);
    sim.writeSettings(program);

    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kChildSwitch) + "=1");
    environment.push_back("BL_REGISTRY_DIR=" + registry.path());
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=WebLogLibraryTest.Child*";
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);

    // The report is made by a detached thread of the loading program, which stays alive until
    // the record has arrived (or the deadline passes).
    Json::Value records;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (records.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        records = sim.requests("/AddUserLog");
    }
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(records.size(), 1u);
    const Json::Value& query = records[0]["query"];
    EXPECT_EQ(query["OP_ID"], "00010201");
    EXPECT_EQ(query["SoftWareID"], "00000188");
    EXPECT_EQ(query["LanguageId"], "00001033");
    EXPECT_EQ(query["SiteID"], "00000005");
    EXPECT_EQ(query["Result"], "00000001");
    EXPECT_EQ(query["USER_ID"], "1001");
}

TEST(WebLogLibraryTest, ChildLoadsTheLibraryAndCallsItsExports) {
    if (!std::getenv(kChildSwitch)) {
        GTEST_SKIP() << "run by the test above in a copy of this program";
    }
    void* library = dlopen(BL_LIB_DIR "/libblweblog.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto create = reinterpret_cast<CreateFn>(dlsym(library, "CreateExportObj"));
    const auto destroy = reinterpret_cast<DestroyFn>(dlsym(library, "DestroyExportObj"));
    const auto nsisLog = reinterpret_cast<NsisLogFn>(dlsym(library, "NSISLog"));
    ASSERT_TRUE(create && destroy && nsisLog);

    void* client = create();
    EXPECT_NE(client, nullptr);
    destroy(client);
    destroy(nullptr);
    EXPECT_EQ(nsisLog(10201, 188, 1033, 5), 0);

    // Stay loaded until the parent has seen the report and closes our input.
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
}
