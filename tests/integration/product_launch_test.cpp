// Starting programs that outlive the downloader, as the user it runs for, and the start of the
// installed product built on that.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/DetachedProcess.h"
#include "platform/ExecutablePath.h"
#include "platform/InvokingUser.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "src/FuntionImpl.h"
#include "tests/support/DemoProduct.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnattendedRun.h"

namespace {

// Usage reporting keeps nothing and starts no sender (see UnattendedRun).
const auto* const kUnattendedRun = ::testing::AddGlobalTestEnvironment(new bltest::UnattendedRun());

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The name pointer is kept as given and read again in the destructor, so it must outlive the
    // object; the tests pass string literals. The old value is copied into old_ before the
    // variable changes, because the pointer from getenv may stop being valid once setenv or
    // unsetenv runs.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // A null value removes the variable, which is a different state from setting it to an
        // empty string.
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that did not exist before is removed again, not left behind empty, so later tests
    // see the environment as it was.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    // No value means the variable did not exist; an existing but empty variable is held as an
    // empty string.
    std::optional<std::string> old_;
};

// The tests also write this id as the text "65534" and expect the account to be called "nobody",
// so the machine's user database has to map the two to each other.
constexpr uid_t kNobody = 65534;

// The effective id and both variables are passed in as arguments, so the rules for root can be
// checked here without being root and without touching the environment.
TEST(InvokingUser, OnlyRootActingForAnotherKnownUserHasOne) {
    struct Case {
        uid_t euid;
        const char* sudoUid;
        const char* pkexecUid;
        std::optional<uid_t> expected;
    };
    // An id counts only if its whole text is a number: "65534x" is refused although it starts with
    // a known user's id. "-1" must be refused as text, since converted to the unsigned uid_t it
    // would become the largest id.
    const Case cases[] = {
        {1000, "65534", nullptr, std::nullopt},  // not root: nothing to drop
        {0, nullptr, nullptr, std::nullopt},     // root by itself
        {0, "65534", nullptr, kNobody},
        {0, nullptr, "65534", kNobody},
        {0, "0", "65534", kNobody},  // sudo from root: pkexec's user still counts
        {0, "0", nullptr, std::nullopt},
        {0, "", nullptr, std::nullopt},
        {0, "65534x", nullptr, std::nullopt},
        {0, "-1", nullptr, std::nullopt},
        {0, "3999999", nullptr, std::nullopt},  // no such user
    };
    for (const Case& c : cases) {
        const auto user = platform::InvokingUserFrom(c.euid, c.sudoUid, c.pkexecUid);
        // A null id is shown as "-", because building a std::string from a null pointer is
        // undefined. The fourth case reads "-/65534" in a failure message.
        SCOPED_TRACE(std::string(c.sudoUid ? c.sudoUid : "-") + "/" +
                     (c.pkexecUid ? c.pkexecUid : "-"));
        // This has to stop the test on a mismatch, since the block below dereferences c.expected
        // whenever a user was returned.
        ASSERT_EQ(user.has_value(), c.expected.has_value());
        if (user) {
            EXPECT_EQ(user->uid, *c.expected);
            EXPECT_EQ(user->name, "nobody");
            EXPECT_FALSE(user->groups.empty());
        }
    }
}

TEST(ShellOpen, OnlyWebUrlsAreOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/privacy", true},
        {"HTTP://example.com", true},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"file:///usr/bin/xterm", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"https://example.com/\nsecond", false},
        {"", false},
    };
    for (const auto& [url, opened] : cases) {
        EXPECT_EQ(platform::IsWebUrl(url), opened) << url;
    }
}

// The refusal must also hold in the object that does the opening, not just in IsWebUrl. For the
// file manager, a relative path and an empty one are refused.
TEST(ShellOpen, TheDesktopStartsNothingForWhatItRefuses) {
    platform::ShellOpen& desktop = platform::ShellOpen::Current();
    EXPECT_FALSE(desktop.OpenUrl("file:///bin/sh"));
    EXPECT_FALSE(desktop.OpenUrl("/bin/sh"));
    EXPECT_FALSE(desktop.ShowInFileManager("relative/package.exe"));
    EXPECT_FALSE(desktop.ShowInFileManager(""));
}

// Escaping works on the UTF-8 bytes, not on characters: a space is byte 20 and becomes %20, while
// "ä" is the two bytes C3 A4 and becomes %C3%A4. Slashes stay, so the path keeps its parts.
TEST(ShellOpen, FileUriEscapesEverythingButPlainCharacters) {
    EXPECT_EQ(platform::FileUri("/opt/Kelvo/setup_1.0.exe"), "file:///opt/Kelvo/setup_1.0.exe");
    EXPECT_EQ(platform::FileUri("/tmp/a b/'x'\"y\"ä"), "file:///tmp/a%20b/%27x%27%22y%22%C3%A4");
}

// The quotation marks are dropped and the last slash is kept. A command without a slash gives an
// empty folder, as does an empty one, with or without its quotation marks.
TEST(StartFolder, IsTheQuotedCommandUpToItsLastSlash) {
    EXPECT_EQ(FuntionImpl::StartFolderOf(L"\"/opt/Kelvo/bin/app\""), L"/opt/Kelvo/bin/");
    EXPECT_EQ(FuntionImpl::StartFolderOf(L"\"app\""), L"");
    EXPECT_EQ(FuntionImpl::StartFolderOf(L"\"\""), L"");
    EXPECT_EQ(FuntionImpl::StartFolderOf(L""), L"");
}

class DetachedStartTest : public ::testing::Test {
protected:
    // The folder is opened before a test puts a program in it, because one test starts the program
    // as another user, who must be able to reach it and leave a report.
    void SetUp() override { bltest::OpenFoldersToEveryone(dir_.path()); }
    bltest::TempDir dir_;
};

TEST_F(DetachedStartTest, RunsTheProgramInItsFolderWithItsArguments) {
    bltest::DemoProduct product(dir_.file("product/bin/app"), dir_.file("report"));
    platform::DetachedStart start;
    // The first element is the program itself; the report's argument text leaves it out and joins
    // the rest with spaces.
    start.argv = {product.path(), "one", "two words"};
    start.workingDir = dir_.file("product");
    // Zero says that the start succeeded, but the program runs on its own and writes its report
    // later, hence the wait that follows.
    ASSERT_EQ(platform::StartDetached(start), 0);
    const auto report = product.waitForStart();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->workingDir, dir_.file("product"));
    EXPECT_EQ(report->arguments, "one two words");
    // No runAs was set, so the program keeps the user of this process.
    EXPECT_EQ(report->uid, std::to_string(getuid()));
}

// StartDetached hands back the errno value of the failed start, so a caller can log the reason
// itself.
TEST_F(DetachedStartTest, ReportsWhyAProgramCannotStart) {
    dir_.write("not-executable", "#!/bin/sh\n");
    ::chmod(dir_.file("not-executable").c_str(), 0644);
    bltest::DemoProduct product(dir_.file("app"), dir_.file("report"));

    const auto startOf = [](std::vector<std::string> argv, std::string folder = {}) {
        platform::DetachedStart start;
        start.argv = std::move(argv);
        start.workingDir = std::move(folder);
        return platform::StartDetached(start);
    };
    // A missing file, an empty program name and an empty argument list share one code, so callers
    // need no check of their own before the call.
    EXPECT_EQ(startOf({dir_.file("missing")}), ENOENT);
    EXPECT_EQ(startOf({""}), ENOENT);
    EXPECT_EQ(startOf({}), ENOENT);
    if (geteuid() != 0) {  // root may run anything
        EXPECT_EQ(startOf({dir_.file("not-executable")}), EACCES);
    }
    // The program does exist here, so this ENOENT comes from the working folder. The code alone
    // does not tell the two cases apart.
    EXPECT_EQ(startOf({dir_.file("app")}, dir_.file("no-such-folder")), ENOENT);
}

TEST_F(DetachedStartTest, RootStartsAsTheInvokingUserWithTheirHome) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to change users";
    }
    bltest::DemoProduct product(dir_.file("app"), dir_.file("report"));
    platform::DetachedStart start;
    start.argv = {product.path()};
    // The user is looked up from fixed values, not from SUDO_UID, so the result does not depend on
    // how the test was started.
    start.runAs = platform::InvokingUserFrom(0, "65534", nullptr);
    ASSERT_TRUE(start.runAs);
    ASSERT_EQ(platform::StartDetached(start), 0);
    const auto report = product.waitForStart();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->uid, "65534");
    // HOME has to come from the target user's account; the value inherited from root would point
    // the program at root's folder.
    EXPECT_EQ(report->home, start.runAs->home);
}

// The installed product two folders below the install folder, found the way the start button
// finds it.
class ProductStartTest : public ::testing::Test {
protected:
    // Each program has its own report file, so a test can tell which of the two started. They lie
    // in separate branches of the install folder, which lets the tests check that each gets its
    // own working folder.
    void SetUp() override {
        bltest::OpenFoldersToEveryone(dir_.path());
        product_ = std::make_unique<bltest::DemoProduct>(dir_.file("install/Kelvo/bin/kelvo"),
                                                         dir_.file("main-report"));
        sub_ = std::make_unique<bltest::DemoProduct>(dir_.file("install/tools/kit-folder/kit"),
                                                     dir_.file("sub-report"));
    }

    // An empty path becomes a bare pair of quotation marks, the form StartTargetMainExe is given
    // when there is no program to start.
    std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }
    std::wstring found(const std::wstring& name) {
        return FuntionImpl::FindFileInTree(platform::Widen(dir_.file("install")), name);
    }

    bltest::TempDir dir_;
    std::unique_ptr<bltest::DemoProduct> product_;
    std::unique_ptr<bltest::DemoProduct> sub_;
};

TEST_F(ProductStartTest, StartsTheProductDirectlyInItsFolder) {
    const std::wstring main = quoted(found(L"kelvo"));
    ASSERT_EQ(main, quoted(platform::Widen(product_->path())));
    bltest::LogCapture log;
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(main, 1, L"\"\""), 0);
    const auto report = product_->waitForStart();
    ASSERT_TRUE(report);
    // StartFolderOf would give this folder with a slash at its end; the started program reports it
    // without one.
    EXPECT_EQ(report->workingDir, dir_.file("install/Kelvo/bin"));
    EXPECT_EQ(report->arguments, "");
    EXPECT_EQ(
        log.countStartingWith(" [StartTargetMainExe]: 1, " + platform::Narrow(main) + ", \"\""), 1);
    // No sub-program: nothing else starts.
    EXPECT_FALSE(sub_->waitForStart(300));
}

TEST_F(ProductStartTest, WithoutElevationRootStartsTheProductAsTheInvokingUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to change users";
    }
    // The variable has to stay set until the start below has been made, as the user to drop to is
    // found during that call.
    ScopedEnv sudo("SUDO_UID", "65534");
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(found(L"kelvo")), 0, L"\"\""), 0);
    const auto report = product_->waitForStart();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->uid, "65534");
}

TEST_F(ProductStartTest, WithoutElevationAndNobodyToDropToTheProductStartsAsWeAre) {
    // Both variables are cleared because the tests may themselves be run through sudo or pkexec,
    // and root would then drop to that user. With them gone, root stays root.
    ScopedEnv sudo("SUDO_UID", nullptr);
    ScopedEnv pkexec("PKEXEC_UID", nullptr);
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(found(L"kelvo")), 0, L"\"\""), 0);
    const auto report = product_->waitForStart();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->uid, std::to_string(getuid()));
    EXPECT_EQ(report->workingDir, dir_.file("install/Kelvo/bin"));
}

TEST_F(ProductStartTest, TheSubProgramFollowsTheProduct) {
    // Flag 1 and flag 0 take different ways to start the product, and the sub-program must follow
    // on both.
    for (const int adminFlag : {1, 0}) {
        SCOPED_TRACE(adminFlag);
        EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(found(L"kelvo")), adminFlag,
                                                  quoted(found(L"kit"))),
                  0);
        ASSERT_TRUE(product_->waitForStart());
        const auto report = sub_->waitForStart();
        ASSERT_TRUE(report);
        // The sub-program's folder is taken from its own command, not from the product's.
        EXPECT_EQ(report->workingDir, dir_.file("install/tools/kit-folder"));
    }
}

TEST_F(ProductStartTest, ALinkInThePlaceOfTheProductIsNotFollowed) {
    // The link's target is a program that could run, so the failure below is due to the link and
    // not to what it points at.
    bltest::DemoProduct elsewhere(dir_.file("elsewhere/x"), dir_.file("elsewhere-report"));
    const std::string link = dir_.file("install/Kelvo/bin/kelvo-link");
    std::filesystem::create_symlink(elsewhere.path(), link);
    bltest::LogCapture log;
    for (const int adminFlag : {1, 0}) {
        SCOPED_TRACE(adminFlag);
        EXPECT_EQ(
            FuntionImpl::StartTargetMainExe(quoted(platform::Widen(link)), adminFlag, L"\"\""), -1);
    }
    // The two flags log under different texts, so each line appears once: flag 1 writes failed3,
    // flag 0 writes failed2 with a leading space. ELOOP is the system's code for a link met where
    // none may be followed.
    EXPECT_EQ(log.countStartingWith("CreateProcess failed3 (" + std::to_string(ELOOP) + ")"), 1);
    EXPECT_EQ(log.countStartingWith(" CreateProcess failed2 (" + std::to_string(ELOOP) + ")"), 1);
    EXPECT_FALSE(elsewhere.waitForStart(300));
}

TEST_F(ProductStartTest, AMissingProductFailsWithItsCode) {
    bltest::LogCapture log;
    // Not found: the command is two quotation marks.
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(found(L"absent")), 0, L"\"\""), -1);
    // The 2 is ENOENT. With flag 0 an empty command is logged as failed1, while a path that is
    // refused, as in the link test, is logged as failed2.
    EXPECT_EQ(log.countStartingWith(" CreateProcess failed1 (2)"), 1);
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(found(L"absent")), 1, L"\"\""), -1);
    EXPECT_EQ(log.countStartingWith("CreateProcess failed3 (2)"), 1);
    // This path is not empty but leads to no file, and it must fail like the empty one. The
    // sub-program given here does exist, so its absence afterwards shows that the failure stopped
    // it.
    EXPECT_EQ(FuntionImpl::StartTargetMainExe(quoted(platform::Widen(dir_.file("gone"))), 1,
                                              quoted(found(L"kit"))),
              -1);
    // The count is 2 because the capture still holds the line from the previous start with flag 1.
    EXPECT_EQ(log.countStartingWith("CreateProcess failed3 (2)"), 2);
    // A product that failed starts no sub-program either.
    EXPECT_FALSE(sub_->waitForStart(300));
}

}  // namespace
