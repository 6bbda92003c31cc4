// The rules a setup program's manifest and an installation's record must keep before the
// stub writes or removes anything: no entry may leave the install folder, pass through a link
// or come before its folder, and the uninstaller only touches paths of the shapes the
// installer writes.
#include <gtest/gtest.h>

#include <string>

#include "tools/bl-setup-stub/InstallRecord.h"
#include "tools/bl-setup-stub/SetupManifest.h"

namespace {

using blsetup::InstallRecord;
using blsetup::SetupManifest;

// A SHA-256 digest in hex has 64 digits, so this one has a valid form and cannot be the reason a
// case is refused.
const std::string kDigest(64, 'a');

// The entries go in as raw JSON, already joined by commas, which lets a case pass broken content
// such as bare brackets. The default executable matches the file that the cases below usually
// list.
std::string Manifest(const std::string& entries, const std::string& exe = "bin/app") {
    return R"({"format":1,"name":"Hello World","version":"1.2.0","publisher":"Acme","exe":")" +
           exe + R"(","entries":[)" + entries + "]}";
}

// JSON has no octal numbers, so the mode is written in decimal: 493 is 0755, and the 420 used
// below is 0644, a file nobody may execute. Paths are inserted without escaping and must hold no
// quotes or backslashes.
std::string File(const std::string& path, int mode = 493) {
    return R"({"type":"file","path":")" + path + R"(","mode":)" + std::to_string(mode) +
           R"(,"size":3,"sha256":")" + kDigest + R"("})";
}

std::string Dir(const std::string& path) {
    return R"({"type":"dir","path":")" + path + R"(","mode":493})";
}

std::string Link(const std::string& path, const std::string& target) {
    return R"({"type":"link","path":")" + path + R"(","target":")" + target + R"("})";
}

TEST(SetupManifestTest, TreeRules) {
    struct Case {
        const char* what;
        std::string json;
        bool usable;
    };
    // Bad cases keep a valid bin and bin/app where they can, so the named defect is the only
    // reason for refusal. That is why the '.' case also names bin/./app as its executable. Link
    // targets count from the link's own folder: from lib, "../bin/app" stays inside, while from
    // bin the second ".." of "../../etc" steps out. The mode 04755 reaches the JSON as 2541, which
    // is 0755 plus the set-user-id bit.
    const Case cases[] = {
        {"a folder, its file and links inside",
         Manifest(Dir("bin") + "," + File("bin/app") + "," + Link("app", "bin/app") + "," +
                  Dir("lib") + "," + Link("lib/up", "../bin/app")),
         true},
        {"a file before its folder", Manifest(File("bin/app") + "," + Dir("bin")), false},
        {"a file below a link", Manifest(Link("bin", "x") + "," + File("bin/app")), false},
        {"climbing out", Manifest(Dir("bin") + "," + File("bin/app") + "," + File("../evil")),
         false},
        {"an absolute path", Manifest(Dir("bin") + "," + File("bin/app") + "," + File("/etc/x")),
         false},
        {"a '.' part", Manifest(Dir("bin") + "," + File("bin/./app"), "bin/./app"), false},
        {"a path twice", Manifest(Dir("bin") + "," + File("bin/app") + "," + File("bin/app")),
         false},
        {"a link leaving the folder",
         Manifest(Dir("bin") + "," + File("bin/app") + "," + Link("bin/out", "../../etc")), false},
        {"an absolute link", Manifest(Dir("bin") + "," + File("bin/app") + "," + Link("x", "/etc")),
         false},
        {"the uninstaller's own name",
         Manifest(Dir("bin") + "," + File("bin/app") + "," + File(SetupManifest::kUninstallerName)),
         false},
        {"no executable", Manifest(Dir("bin") + "," + File("bin/app", 420)), false},
        {"the executable missing", Manifest(Dir("bin"), "bin/app"), false},
        {"set-id bits", Manifest(Dir("bin") + "," + File("bin/app", 04755)), false},
        {"a bad digest",
         R"({"format":1,"name":"n","version":"1","publisher":"p","exe":"a","entries":[)"
         R"({"type":"file","path":"a","mode":493,"size":1,"sha256":"xyz"}]})",
         false},
        {"not an object", "[1,2]", false},
        {"nested beyond the limit", Manifest(std::string(100, '[') + std::string(100, ']')), false},
        {"another format", R"({"format":2})", false},
    };
    // The two results must agree: a refused manifest always leaves a message, and an accepted one
    // leaves error empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::optional<SetupManifest> manifest = SetupManifest::Parse(c.json, error);
        EXPECT_EQ(manifest.has_value(), c.usable) << error;
        EXPECT_EQ(error.empty(), c.usable) << error;
    }
}

TEST(SetupManifestTest, ProductValuesBecomeNamesAndKeys) {
    // The name is a folder name and part of a registry key's name.
    for (const char* bad : {"", "a/b", "a\\b", "{x}", ".hidden", " padded", "tab\there"})
        EXPECT_FALSE(SetupManifest::CheckName(bad).empty()) << bad;
    // The Check functions return the complaint, so an empty string means the value is accepted.
    // Spaces inside a name are allowed; a leading one is refused.
    EXPECT_TRUE(SetupManifest::CheckName("Hello World 2").empty());
    for (const char* bad : {"", "1.0 beta", "1;rm"})
        EXPECT_FALSE(SetupManifest::CheckVersion(bad).empty()) << bad;
    // Dots, a hyphen and a plus sign are accepted in a version, while the blank and the semicolon
    // above are not.
    EXPECT_TRUE(SetupManifest::CheckVersion("1.2.0-rc1+b7").empty());
    // A manifest written and read again is the same.
    SetupManifest manifest;
    manifest.name = "Hello";
    manifest.version = "1.0";
    manifest.publisher = "Acme";
    manifest.exe = "app";
    // A file at the top level needs no folder entry before it. The octal 0755 here is the same
    // mode that File writes as 493.
    manifest.entries.push_back({blsetup::SetupEntry::Type::File, "app", 0755, 3, kDigest, ""});
    std::string error;
    const std::optional<SetupManifest> again = SetupManifest::Parse(manifest.toJson(), error);
    ASSERT_TRUE(again) << error;
    // Comparing the JSON text covers every field toJson writes, without needing an equality
    // operator on the type.
    EXPECT_EQ(again->toJson(), manifest.toJson());
}

TEST(InstallRecordTest, UninstallerTouchesOnlyWhatTheInstallerWrites) {
    // In a raw string the doubled backslashes stay doubled, and the JSON parser then turns each
    // pair into one, so the parsed path has single separators.
    const std::string key =
        R"({"hive":"HKLM","path":"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello","whole":true,"values":[]})";
    // Only the launcher, the entries and the registry keys vary, since these name what an
    // uninstall would touch. Entries and keys are raw JSON, which allows items of the wrong type.
    const auto record = [&](const std::string& launcher, const std::string& entries,
                            const std::string& keys) {
        return R"({"format":1,"name":"Hello","version":"1","publisher":"Acme","dir":"/opt/Hello",)"
               R"("icon":"","launcher":")" +
               launcher + R"(","entries":[)" + entries + R"(],"registry":[)" + keys + "]}";
    };
    struct Case {
        const char* what;
        std::string json;
        bool usable;
    };
    // The climbing launcher has the expected ending, applications/x.desktop, yet resolves to
    // /etc/applications, so checking the ending alone would let it through. Likewise, the last key
    // starts with the uninstall path but lies one level below a product's key, so a prefix check
    // would not be enough. The accepted case shows that a recorded file needs no mode, size or
    // digest.
    const Case cases[] = {
        {"as written",
         record("/home/u/.local/share/applications/acme-hello.desktop",
                R"({"type":"file","path":"bin/app"})", key),
         true},
        {"a launcher elsewhere", record("/etc/passwd", "", key), false},
        {"a launcher climbing", record("/home/u/../../etc/applications/x.desktop", "", key), false},
        {"an entry climbing", record("", R"({"type":"file","path":"../../etc/passwd"})", key),
         false},
        {"entries that are no objects", record("", "1,[2]", key), false},
        {"nested beyond the limit", record("", std::string(100, '[') + std::string(100, ']'), key),
         false},
        {"a key outside the uninstall keys",
         record("", "", R"({"hive":"HKLM","path":"SOFTWARE\\Acme","whole":true,"values":[]})"),
         false},
        {"a key below a product's key",
         record(
             "", "",
             R"({"hive":"HKLM","path":"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\B","whole":true,"values":[]})"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // A record is accepted or refused as a whole: one bad launcher, entry or key makes Parse
        // return nothing.
        EXPECT_EQ(InstallRecord::Parse(c.json, error).has_value(), c.usable) << error;
    }
}

}  // namespace
