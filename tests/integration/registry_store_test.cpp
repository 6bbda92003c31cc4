/*
 * Checks a registry kept in files, one per hive, through the store class and through the bl-reg
 * command line tool. Each test works in its own temporary folder, and that folder is the only
 * state shared between store objects, forked processes and the tool. A key is opened or created
 * first and then used to set, query, list or delete values. The tests follow what one user of the
 * folder writes until another reads it, including concurrent writers and a hive file damaged
 * between two calls.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/RegistryStore.h"
#include "tests/support/TempDir.h"

using platform::kRegBadDatabase;
using platform::kRegKeyDeleted;
using platform::kRegNotFound;
using platform::kRegSuccess;
using platform::kRegUnsupportedType;
using platform::RegHive;
using platform::RegistryStore;
using platform::RegKey;
using platform::RegValue;

namespace {

// Looks only at the folder itself, not below it, and takes a file when ".corrupt-" occurs anywhere
// in its name. The order of the result is whatever the file system gives.
std::vector<std::string> corruptCopies(const std::string& dir) {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
            copies.push_back(entry.path().string());
        }
    }
    return copies;
}

}  // namespace

TEST(RegistryStore, FreshStoreAnswersStandardKeysWithoutWritingAnything) {
    bltest::TempDir dir;
    // This folder does not exist yet, and the last check of the test depends on that.
    const RegistryStore store(dir.file("registry"));
    RegKey key;
    // The path is in lower case on purpose: the built-in keys must be found without regard to
    // case, like stored ones.
    ASSERT_EQ(store.openKey(RegHive::LocalMachine,
                            L"software\\microsoft\\windows nt\\currentversion", &key),
              kRegSuccess);
    std::wstring build;
    EXPECT_EQ(store.queryString(key, L"CurrentBuild", &build), kRegSuccess);
    EXPECT_FALSE(build.empty());
    EXPECT_EQ(store.openKey(RegHive::CurrentUser, L"Software\\Missing", &key), kRegNotFound);
    // Neither the successful reads nor the failed one may create the folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("registry")));
}

TEST(RegistryStore, KeysAndValuesLiveAcrossStoreObjectsAndIgnoreCase) {
    bltest::TempDir dir;
    const RegistryStore writer(dir.path());
    RegKey key;
    ASSERT_EQ(
        writer.createKey(RegHive::LocalMachine,
                         L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo", &key),
        kRegSuccess);
    ASSERT_EQ(writer.setValue(key, L"RequestTooMuchTimes", RegValue::String(L"3")), kRegSuccess);
    ASSERT_EQ(writer.setValue(key, L"Pending", RegValue::Multi({L"/opt/a", L"/opt/b"})),
              kRegSuccess);

    // A second object on the same folder has nothing from the writer in memory, so what it finds
    // must have come from disk.
    const RegistryStore reader(dir.path());
    RegKey opened;
    ASSERT_EQ(
        reader.openKey(RegHive::LocalMachine,
                       L"SOFTWARE\\microsoft\\WINDOWS\\currentversion\\uninstall\\KELVO", &opened),
        kRegSuccess);
    std::wstring text;
    EXPECT_EQ(reader.queryString(opened, L"requesttoomuchtimes", &text), kRegSuccess);
    EXPECT_EQ(text, L"3");
    // A list of strings is not joined or cut to its first entry when a single string is asked for;
    // the call fails with a type error.
    EXPECT_EQ(reader.queryString(opened, L"Pending", &text), kRegUnsupportedType);
    std::vector<std::wstring> children;
    // A key is just a hive and a path, so it can be put together by hand without opening it.
    RegKey parent{RegHive::LocalMachine,
                  L"software\\microsoft\\windows\\currentversion\\uninstall"};
    ASSERT_EQ(reader.enumKeys(parent, &children), kRegSuccess);
    // Lookups ignore case but the stored spelling is kept: the name comes back as "Kelvo", though
    // the key was last opened as "KELVO".
    EXPECT_EQ(children, std::vector<std::wstring>{L"Kelvo"});
    // The other hive is a separate file.
    EXPECT_EQ(
        reader.openKey(RegHive::CurrentUser,
                       L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo", &opened),
        kRegNotFound);

    // This key was made by the writer object and works with the reader too, as it is not tied to
    // the store that filled it in.
    EXPECT_EQ(reader.deleteValue(key, L"PENDING"), kRegSuccess);
    EXPECT_EQ(reader.deleteValue(key, L"PENDING"), kRegNotFound);
    // Deleting a key takes everything below it along, here the Kelvo key four levels down.
    EXPECT_EQ(reader.deleteKey(RegHive::LocalMachine, L"software\\microsoft\\windows"),
              kRegSuccess);
    // A key object outlives the key it names. Writing through it must fail and not bring the
    // deleted key back, while reading reports that nothing was found.
    EXPECT_EQ(reader.setValue(key, L"x", RegValue::String(L"y")), kRegKeyDeleted);
    EXPECT_EQ(reader.queryString(key, L"RequestTooMuchTimes", &text), kRegNotFound);
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
    bltest::TempDir dir;
    const RegistryStore store(dir.path());
    RegKey key;
    // The key has to exist before the fork, because setValue does not create a missing key.
    ASSERT_EQ(store.createKey(RegHive::CurrentUser, L"Software\\Race", &key), kRegSuccess);
    constexpr int kPerProcess = 100;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                // The child's number is part of the name, so p0_0 to p0_99 and p1_0 to p1_99 do
                // not overlap, and a lost write shows up as a missing value.
                const std::wstring name = L"p" + std::to_wstring(child) + L"_" + std::to_wstring(i);
                failures += store.setValue(key, name, RegValue::String(name)) != kRegSuccess;
            }
            // The child must leave with _exit. Returning would run the destructor of dir and
            // delete the folder under the other process, and would then go on with the remaining
            // tests.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        // Both children are waited for before the values are counted; otherwise the count could be
        // taken while they still write.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::pair<std::wstring, RegValue>> values;
    ASSERT_EQ(store.enumValues(key, &values), kRegSuccess);
    // Two children with 100 values each must give 200. A child that rewrote the hive from an older
    // state would drop some of the other's.
    EXPECT_EQ(values.size(), 2u * kPerProcess);
}

TEST(RegistryStore, DamagedHiveIsKeptAsideAndNeverOverwritten) {
    const struct {
        const char* name;
        bool truncate;  // else garbage
    } cases[] = {{"truncated", true}, {"garbage", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bltest::TempDir dir;
        const RegistryStore store(dir.path());
        RegKey key;
        ASSERT_EQ(store.createKey(RegHive::CurrentUser, L"Software\\Brightloom\\Wayfarer", &key),
                  kRegSuccess);
        ASSERT_EQ(store.setValue(key, L"Lang", RegValue::String(L"ja_JP")), kRegSuccess);
        const std::string path = store.hivePath(RegHive::CurrentUser);
        // The damage is made from the real file, so the truncated case still begins like a valid
        // hive. It relies on the file being longer than 30 bytes, since the subtraction is
        // unsigned.
        std::string damaged = bltest::ReadFile(path);
        damaged = c.truncate ? damaged.substr(0, damaged.size() - 30) : "\x01\x02 not a hive";
        // The name must be the one hivePath gives, as the file is replaced behind the back of a
        // store that has already used it.
        dir.write("HKCU.hive", damaged);

        EXPECT_TRUE(store.isDamaged(RegHive::CurrentUser));
        std::wstring text;
        // For reads a damaged hive counts as empty, so callers fall back to what they do for
        // missing keys.
        EXPECT_EQ(store.queryString(key, L"Lang", &text), kRegNotFound);
        EXPECT_EQ(store.openKey(RegHive::CurrentUser, L"Software", &key), kRegNotFound);
        // Changes are refused with a code of their own, because saving would replace the damaged
        // content with a nearly empty hive.
        EXPECT_EQ(store.setValue(key, L"Lang", RegValue::String(L"en_US")), kRegBadDatabase);
        EXPECT_EQ(store.createKey(RegHive::CurrentUser, L"Software\\New", &key), kRegBadDatabase);
        EXPECT_EQ(store.deleteKey(RegHive::CurrentUser, L"Software"), kRegBadDatabase);
        // After the refused set, create and delete, the file must still be the same byte for byte.
        EXPECT_EQ(bltest::ReadFile(path), damaged);

        const auto copies = corruptCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);  // one copy for the same damage, however often it is met
        EXPECT_EQ(bltest::ReadFile(copies[0]), damaged);

        // The other hive is unaffected.
        EXPECT_EQ(store.createKey(RegHive::LocalMachine, L"SOFTWARE\\GuidGuidold", &key),
                  kRegSuccess);
    }
}

TEST(RegistryStore, ShellToolReadsAndWritesARedirectedStore) {
    bltest::TempDir dir;
    const std::string tool = std::string(BL_BIN_DIR) + "/bl-reg";
    // Runs the tool through the shell and returns its exit code, or -1 if it did not end normally.
    // The folder is passed as an environment variable for that one command. Paths are put in
    // single quotes, so they must not contain one themselves.
    const auto run = [&](const std::string& args, std::string* out = nullptr) {
        const std::string command =
            "BL_REGISTRY_DIR='" + dir.path() + "' '" + tool + "' " + args + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string text;
        char buffer[512];
        // Lines longer than the buffer arrive in pieces and are joined again here.
        while (pipe && fgets(buffer, sizeof buffer, pipe)) {
            text += buffer;
        }
        // If the pipe could not be opened, the status is -1. Its low seven bits are all set, so
        // WIFEXITED is false and the function returns -1.
        const int status = pipe ? pclose(pipe) : -1;
        if (out) {
            *out = text;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(run(R"('HKLM\SOFTWARE\WOW6432Node\Test' /v Name /t REG_SZ /d "two words" /f)"), 1)
        << "a command is required";
    EXPECT_EQ(run(R"(add 'HKLM\SOFTWARE\WOW6432Node\Test' /v Name /t REG_SZ /d "two words" /f)"),
              0);
    // The long hive name and the lower case path lead to the key created above. The raw string
    // keeps \0 as a backslash and a zero, which the tool takes as the separator between list
    // entries.
    EXPECT_EQ(
        run(R"(add 'HKEY_LOCAL_MACHINE\software\wow6432node\test' /v List /t REG_MULTI_SZ /d 'a\0b c' /f)"),
        0);
    std::string out;
    EXPECT_EQ(run(R"(query 'HKLM\SOFTWARE\WOW6432Node\Test' /v name)", &out), 0);
    EXPECT_NE(out.find("\n    Name    REG_SZ    two words\n"), std::string::npos) << out;
    EXPECT_EQ(run(R"(query 'HKLM\SOFTWARE\WOW6432Node\Test')", &out), 0);
    EXPECT_NE(out.find("\n    List    REG_MULTI_SZ    a\\0b c\n"), std::string::npos) << out;

    const RegistryStore store(dir.path());
    RegKey key;
    RegValue value;
    ASSERT_EQ(store.openKey(RegHive::LocalMachine, L"SOFTWARE\\WOW6432Node\\Test", &key),
              kRegSuccess);
    ASSERT_EQ(store.queryValue(key, L"List", &value), kRegSuccess);
    // The blank in "b c" must not split the entry; only the written separator does.
    EXPECT_EQ(value, RegValue::Multi({L"a", L"b c"}));

    EXPECT_EQ(run(R"(query 'HKLM\SOFTWARE\WOW6432Node\Test' /v Missing)"), 1);
    EXPECT_EQ(run(R"(query 'HKCU\Software\Nothing')"), 1);
    EXPECT_EQ(run(R"(add 'HKXX\Software' /f)"), 1);
    // REG_DWORD is not among the types the tool accepts, so the command fails.
    EXPECT_EQ(run(R"(add 'HKCU\Software\X' /v A /t REG_DWORD /d 1 /f)"), 1);
    EXPECT_EQ(run(R"(delete 'HKLM\SOFTWARE\WOW6432Node\Test' /v Name /f)"), 0);
    // The store was opened before the tool deleted the value and must still notice the change made
    // by another process.
    EXPECT_EQ(store.queryValue(key, L"Name", &value), kRegNotFound);
    EXPECT_EQ(run(R"(delete 'HKLM\SOFTWARE\WOW6432Node\Test' /f)"), 0);
    EXPECT_EQ(run(R"(delete 'HKLM\SOFTWARE\WOW6432Node\Test' /f)"), 1);
}
