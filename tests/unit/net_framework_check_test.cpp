/*
 * Checks the decision whether to show a .NET Framework notice, from its parts up to the whole. The
 * required version comes from NetFrameCheck.db in the product folder and the installed one from a
 * registry value; both are split into four numbers and compared. Each step reports missing data as
 * an empty string, not as an error, and an empty version parses to four zeros. The registry is a
 * store inside a temporary folder, so the machine's own state has no influence.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "src/NetFrameworkCheck.h"
#include "tests/support/TempDir.h"

namespace {

using platform::RegHive;
using platform::RegistryStore;
using platform::RegKey;
using platform::RegValue;

// Each part between dots is read as a leading number after optional blanks: "2b" gives 2, "x7" and
// an empty part give 0. A fifth part is ignored, and a number too large for int stops at
// 2147483647.
TEST(NetFrameworkParseVersion, ReadsUpToFourLeadingNumbers) {
    const struct {
        std::wstring text;
        std::array<int, 4> parts;
    } cases[] = {
        {L"4.7.2", {4, 7, 2, 0}},
        {L"4.8.04084", {4, 8, 4084, 0}},
        {L"4.8\n", {4, 8, 0, 0}},
        {L"1.2.3.4.5", {1, 2, 3, 4}},
        {L"4.x7.2b", {4, 0, 2, 0}},
        {L"", {0, 0, 0, 0}},
        {L"..9", {0, 0, 9, 0}},
        {L" 4. 8", {4, 8, 0, 0}},
        {L"99999999999.1", {2147483647, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 7 so that a part which parseVersion leaves untouched shows up as a failure
        // instead of passing as 0.
        std::array<int, 4> parts{7, 7, 7, 7};
        FuntionImpl::parseVersion(c.text, parts);
        EXPECT_EQ(parts, c.parts) << platform::Narrow(c.text);
    }
}

// The key counts only inside [Settings] and only before a [Text] line: a [Settings] that follows
// [Text] is no longer read. The name must touch the equals sign, and the first of two entries
// wins.
TEST(NetFrameworkRequirement, ReadsTheVersionOfTheSettingsSection) {
    // Far longer than a usual line buffer. In the case that cuts it at 1023 characters, a reader
    // working in pieces of that size would find the key at the start of a piece and wrongly accept
    // it.
    const std::string longLine(5000, 'z');
    const struct {
        const char* name;
        std::string content;
        std::wstring needed;
    } cases[] = {
        {"plain", "[Settings]\nNetFrameworkVersion=4.7.2\n[Text]\nx=y\n", L"4.7.2"},
        {"CRLF and a byte-order mark", "\xEF\xBB\xBF[Settings]\r\nNetFrameworkVersion=4.8\r\n",
         L"4.8"},
        {"first of two", "[Settings]\nNetFrameworkVersion=4.6\nNetFrameworkVersion=4.8\n", L"4.6"},
        {"no sections at all", "NetFrameworkVersion=4.8\n", L""},
        {"only in the texts", "[Text]\n[Settings]\nNetFrameworkVersion=4.8\n", L""},
        {"after the texts", "[Settings]\n[Text]\nNetFrameworkVersion=4.8\n", L""},
        {"key with blanks", "[Settings]\nNetFrameworkVersion =4.8\n", L""},
        {"other keys first", "[Settings]\nName=x\n=4.1\nNetFrameworkVersion=4.5.1", L"4.5.1"},
        {"empty file", "", L""},
        // A 5000-character line is one line: nothing in its tail reads as a line of its own.
        {"long line hiding a key",
         "[Settings]\n" + longLine.substr(0, 1023) + "NetFrameworkVersion=9.9\n", L""},
        {"long lines around the key",
         longLine + "\n[Settings]\n" + longLine + "\nNetFrameworkVersion=4.8\n" + longLine, L"4.8"},
    };
    for (const auto& c : cases) {
        bltest::TempDir dir;
        dir.write("NetFrameCheck.db", c.content);
        EXPECT_EQ(FuntionImpl::readNeededNetFramework(platform::Widen(dir.path())), c.needed)
            << c.name;
    }
    // A folder without the file gives the same empty result as a file without the key.
    bltest::TempDir empty;
    EXPECT_EQ(FuntionImpl::readNeededNetFramework(platform::Widen(empty.path())), L"");
}

TEST(NetFrameworkLocal, ReadsTheClientVersionFromTheRegistry) {
    bltest::TempDir dir;
    const RegistryStore store(dir.file("registry"));
    EXPECT_EQ(FuntionImpl::getLocalNetFramework(store), L"");

    RegKey key;
    ASSERT_EQ(store.createKey(RegHive::LocalMachine,
                              L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", &key),
              platform::kRegSuccess);
    // The key now exists but has no Version value, which must read the same as no key.
    EXPECT_EQ(FuntionImpl::getLocalNetFramework(store), L"");
    ASSERT_EQ(store.setValue(key, L"Version", RegValue::String(L"4.8.04084")),
              platform::kRegSuccess);
    EXPECT_EQ(FuntionImpl::getLocalNetFramework(store), L"4.8.04084");
    // Larger than the 260-byte buffer the value is read into.
    ASSERT_EQ(store.setValue(key, L"Version", RegValue::String(std::wstring(130, L'4'))),
              platform::kRegSuccess);
    // A value that does not fit is reported as empty, like a missing one, and is not cut to a
    // shorter version.
    EXPECT_EQ(FuntionImpl::getLocalNetFramework(store), L"");
}

TEST(NetFrameworkCheck, ComparesRequiredAndLocalVersionsPartByPart) {
    const struct {
        std::wstring local;  // empty: no .NET Framework 4 on the machine
        const char* required;
        bool show;
    } cases[] = {
        {L"4.7.03062", "4.8", true},    {L"4.8.04084", "4.8", false},
        {L"4.8", "4.8", false},         {L"4.8", "4.8.0.1", true},
        {L"5.0", "4.8", false},         {L"", "4.0", true},
        {L"4.6.01590", "4.6.2", false}, {L"", "", false},
    };
    for (const auto& c : cases) {
        bltest::TempDir dir;
        const RegistryStore store(dir.file("registry"));
        // An empty local version leaves the key out altogether, which stands for a machine without
        // the framework.
        if (!c.local.empty()) {
            RegKey key;
            store.createKey(RegHive::LocalMachine,
                            L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", &key);
            store.setValue(key, L"Version", RegValue::String(c.local));
        }
        // An empty requirement writes no file, so nothing is demanded and the notice stays hidden
        // even with nothing installed.
        if (*c.required) {
            dir.write("product/NetFrameCheck.db",
                      std::string("[Settings]\r\nNetFrameworkVersion=") + c.required + "\r\n");
        }
        EXPECT_EQ(FuntionImpl::WillShowNetFrameCheck(platform::Widen(dir.file("product")), store),
                  c.show)
            << platform::Narrow(c.local) << " vs " << c.required;
    }
}

}  // namespace
