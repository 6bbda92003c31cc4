/*
 * Checks the registry hive, a tree of named keys with values, both in memory and in the text form
 * it is saved in. sampleHive() feeds the round-trip test and the damage test. The text closes with
 * an end record holding a record count and a hash; the damage test expects any change to be
 * noticed, while the test of malformed records computes a matching hash so that the rules for
 * single records are what gets tested.
 */
#include <gtest/gtest.h>

#include "platform/RegistryHive.h"

using platform::RegHive;
using platform::RegistryHive;
using platform::RegType;
using platform::RegValue;

namespace {

RegistryHive sampleHive() {
    RegistryHive hive;
    auto& key = hive.create(L"Software\\Brightloom\\Downloader");
    key.setValue(L"plain", RegValue::String(L"value"));
    // Tab and newline separate fields and records in the file form and % starts an escape, so
    // these characters must survive escaping. The length 20 counts the whole literal, and the NUL
    // is added as its own string because building from a plain literal would stop at it.
    key.setValue(L"awkward", RegValue::String(std::wstring(L"tab\there\nnew%25line\r", 20) +
                                              std::wstring(1, L'\0') + L"日本語"));
    key.setValue(L"", RegValue::String(L"default value"));
    // The empty string in the middle must not be lost or taken for the end of the list; the next
    // value is a list with no strings at all.
    key.setValue(L"list", RegValue::Multi({L"C:\\a b", L"", L"x\ty"}));
    key.setValue(L"empty list", RegValue::Multi({}));
    // A key without values has to be written in its own right, or it would vanish on saving.
    hive.create(L"Software\\Empty Key");
    // An empty path names the root itself.
    hive.create(L"").setValue(L"at root", RegValue::String(L"r"));
    return hive;
}

}  // namespace

TEST(RegistryHive, FileFormRoundTripsEveryValueShape) {
    const RegistryHive hive = sampleHive();
    const std::string bytes = hive.Serialize();
    const auto parsed = RegistryHive::Parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    // Equal bytes alone would not show a value dropped by the first Serialize(), so the lookups
    // below check the content as well.
    EXPECT_EQ(parsed->Serialize(), bytes);

    const auto* key = parsed->find(L"Software\\Brightloom\\Downloader");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key->findValue(L"awkward"),
              *hive.find(L"software\\brightloom\\downloader")->findValue(L"awkward"));
    EXPECT_EQ(key->findValue(L"list")->strings,
              (std::vector<std::wstring>{L"C:\\a b", L"", L"x\ty"}));
    EXPECT_EQ(key->findValue(L"empty list")->type, RegType::MultiString);
    EXPECT_TRUE(key->findValue(L"empty list")->strings.empty());
    EXPECT_EQ(key->findValue(L"")->text, L"default value");
    EXPECT_NE(parsed->find(L"Software\\Empty Key"), nullptr);
    EXPECT_EQ(parsed->root().findValue(L"at root")->text, L"r");
}

TEST(RegistryHive, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegistryHive hive;
    hive.create(L"SoftWare\\WOW6432Node\\Vendor");
    hive.create(L"SOFTWARE\\Wow6432Node\\vendor\\Sub");
    ASSERT_NE(hive.find(L"software\\wow6432node\\VENDOR\\sub"), nullptr);
    // Both paths were spelled differently, yet they share one top-level key.
    EXPECT_EQ(hive.root().children.size(), 1u);
    EXPECT_EQ(hive.find(L"SOFTWARE")->name, L"SoftWare");
    EXPECT_NE(hive.find(L"\\SOFTWARE\\\\wow6432node\\"), nullptr);  // empty parts are dropped

    // This refers to a key inside the hive, so it must not be used after the remove() of its
    // parent further down.
    auto& key = *hive.find(L"software\\wow6432node\\vendor");
    key.setValue(L"Lang", RegValue::String(L"en_US"));
    // Replaces the text of the existing value but not its name, which stays "Lang".
    key.setValue(L"LANG", RegValue::String(L"ja_JP"));
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(key.values[0].first, L"Lang");
    EXPECT_EQ(key.findValue(L"lang")->text, L"ja_JP");
    EXPECT_TRUE(key.removeValue(L"lAnG"));
    EXPECT_EQ(key.findValue(L"Lang"), nullptr);

    // Removing a key takes everything below it along, so Vendor and Sub go too.
    EXPECT_TRUE(hive.remove(L"software\\WOW6432NODE"));
    EXPECT_EQ(hive.find(L"SoftWare\\WOW6432Node\\Vendor\\Sub"), nullptr);
    // The root cannot be removed.
    EXPECT_FALSE(hive.remove(L""));
    EXPECT_FALSE(hive.remove(L"Missing\\Key"));
}

TEST(RegistryHive, EveryTruncationAndEveryFlippedByteIsDetected) {
    const std::string bytes = sampleHive().Serialize();
    // Starts at 0, so an empty text must be refused as well, and stops one byte short of the
    // intact form.
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_FALSE(RegistryHive::Parse(bytes.substr(0, length))) << "cut at " << length;
    }
    for (size_t position = 0; position < bytes.size(); ++position) {
        std::string damaged = bytes;
        // Flipping one bit makes the byte differ for certain. On a letter it only switches the
        // case, so the reader may not be lenient about case, not even in the hex digits of the
        // hash.
        damaged[position] ^= 0x20;
        EXPECT_FALSE(RegistryHive::Parse(damaged)) << "byte " << position;
    }
    // Text after the end record is refused even though all before it is intact.
    EXPECT_FALSE(RegistryHive::Parse(bytes + "k\tExtra\n"));
}

TEST(RegistryHive, RejectsRecordsTheWriterNeverProduces) {
    // Each body gets a correct end record, so only the record itself is at fault.
    const auto withEnd = [](const std::string& body, size_t records) {
        const std::string text = "bl-registry-hive 1\n" + body;
        uint64_t hash = 0xcbf29ce484222325ULL;
        // The hash covers the header line too. Bytes are taken as unsigned, since a negative char
        // would set the upper bits in the xor; the product wraps at 64 bits.
        for (const unsigned char c : text) {
            hash = (hash ^ c) * 0x100000001b3ULL;
        }
        // 16 hex digits, padded with zeros, and the closing NUL.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        return text + "end\t" + std::to_string(records) + "\t" + hex + "\n";
    };
    // Shows that the helper builds text the parser accepts; otherwise the refusals below could all
    // come from a bad end record. The count is 2, one key and one value, without the end record.
    ASSERT_TRUE(RegistryHive::Parse(withEnd("k\tA\nv\tx\tsz\t1%25\n", 2)));
    const struct {
        const char* body;
        size_t records;
    } cases[] = {
        {"v\tx\tsz\t1\n", 1},                     // value before any key
        {"k\tA\nk\ta\n", 2},                      // the same key twice
        {"k\tA\nv\tx\tsz\t1\nv\tX\tsz\t2\n", 3},  // the same value twice
        {"k\tA\nv\tx\tdword\t1\n", 2},            // unknown type
        {"k\tA\nv\tx\tsz\t1\t2\n", 2},            // extra field
        {"k\tA\nv\tx\tsz\n", 2},                  // missing field
        {"k\tA\nv\tx\tsz\t%4\n", 2},              // cut escape
        {"k\tA\nv\tx\tsz\t%zz\n", 2},             // bad escape
        {"k\tA\\\\B\n", 1},                       // empty path part
        {"q\tA\n", 1},                            // unknown record
        {"k\tA\n", 5},                            // wrong count
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(RegistryHive::Parse(withEnd(c.body, c.records))) << c.body;
    }
}

// Only the presence of the keys and of CurrentBuild is checked, so the build text can change
// without touching this test.
TEST(RegistryHive, FreshSystemHasTheStandardKeys) {
    const RegistryHive machine = RegistryHive::Fresh(RegHive::LocalMachine);
    for (const wchar_t* path :
         {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
          L"SoftWare\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
          L"SYSTEM\\CurrentControlSet\\Control\\Session Manager"}) {
        EXPECT_NE(machine.find(path), nullptr) << path;
    }
    const auto* version = machine.find(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_NE(version, nullptr);
    ASSERT_NE(version->findValue(L"CurrentBuild"), nullptr);
    EXPECT_NE(RegistryHive::Fresh(RegHive::CurrentUser).find(L"Software"), nullptr);
}
