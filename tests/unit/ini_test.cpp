#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

using platform::IniFile;

TEST(IniProfileInt, ReadsLeadingNumberLikeTheProfileFunctions) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"1", 1},   {"01", 1},    {"1x", 1},     {"2", 2},      {"-1", -1},   {"+7", 7},
        {"abc", 0}, {"", 42},     {"  3", 3},    {"0x1F", 31},  {"0b101", 5}, {"0o17", 15},
        {"0", 0},   {"09", 9},    {"4294967297", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniFile::ParseProfileInt(c.text, 42), c.expected) << '"' << c.text << '"';
    }
}

TEST(IniFileParse, SectionAndKeyRules) {
    const IniFile file = IniFile::Parse(
        "\xEF\xBB\xBF"
        "AutoRun=1\n"
        "; comment\n"
        "[settings]\r\n"
        "  TestEnv = 01 \r\n"
        "testenv=5\n"
        "Quoted=\"two words\"\n"
        "no equals sign\n"
        "[Other]\n"
        "FullLog=1\n"
        "[Broken\n"
        "SkipLimit=1\n");
    EXPECT_FALSE(file.value("Settings", "AutoRun")) << "keys outside a section are not read";
    EXPECT_EQ(file.intValue("Settings", "TESTENV", 0), 1) << "first occurrence, any case";
    EXPECT_EQ(file.value("SETTINGS", "quoted"), "two words");
    EXPECT_EQ(file.intValue("Settings", "FullLog", 0), 0);
    EXPECT_EQ(file.intValue("Other", "FullLog", 0), 1);
    EXPECT_FALSE(file.value("Other", "SkipLimit")) << "a malformed header ends the section";
    EXPECT_EQ(file.section("settings").size(), 3u);
}

TEST(IniFileLoad, MissingOrUnreadableFileGivesDefault) {
    bltest::TempDir dir;
    EXPECT_FALSE(IniFile::Load(dir.file("absent.cfg")));
    EXPECT_EQ(platform::GetPrivateProfileInt("Settings", "TestEnv", 7, dir.file("absent.cfg")), 7);
    EXPECT_EQ(platform::GetPrivateProfileInt("Settings", "TestEnv", 7, dir.path()), 7)
        << "a folder is not a settings file";
    const auto path = dir.write("ok.cfg", "[Settings]\nTestEnv=1\n");
    EXPECT_EQ(platform::GetPrivateProfileInt("Settings", "TestEnv", 0, path), 1);
}
