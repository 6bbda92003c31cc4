#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/FileByteSource.h"
#include "src/engine/DownLoadImpl.h"
#include "src/engine/RecordedDigests.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

std::wstring W(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

TEST(CheckMd5Test, ComparesExactlyAndRecordsTheDigestBesideTheFile) {
    bltest::TempDir dir;
    const std::string empty = dir.write("empty.bin", "");
    const std::string abc = dir.write("abc.bin", "abc");
    const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
    const std::string abcMd5 = "900150983cd24fb0d6963f7d28e17f72";
    struct Case {
        std::string file, expected1, expected2;
        int result;
    };
    const Case cases[] = {
        {empty, "x", emptyMd5, 1},
        {empty, "x", "y", 0},
        {abc, abcMd5, "", 1},
        {abc, "900150983CD24FB0D6963F7D28E17F72", "", 0},  // upper case does not match
        {dir.file("missing.bin"), emptyMd5, "", 1},        // unreadable: digest of nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDownLoadImpl::checkMD5(W(c.file), W(c.expected1), W(c.expected2), L""), c.result)
            << c.file << " " << c.expected1;
        EXPECT_FALSE(std::filesystem::exists(c.file + ".db"));
    }

    bltest::LogCapture log;
    EXPECT_EQ(CDownLoadImpl::checkMD5(W(abc), W(abcMd5), L"", L"pkg_tag"), 1);
    EXPECT_EQ(bltest::ReadFile(abc + ".db"), "pkg_tag###" + abcMd5);
    EXPECT_EQ(log.countStartingWith(" MD5 of file " + abc + " is " + abcMd5 + ", result 1"), 1);
}

TEST(CheckMd5Test, DigestOfAFileLargerThanOneBlock) {
    bltest::TempDir dir;
    // 3 MiB + 1 of 'a': crosses the 1 MiB read blocks.
    const std::string file = dir.write("big.bin", std::string(3 * 1048576 + 1, 'a'));
    EXPECT_EQ(CDownLoadImpl::fileMD5(file), "9aa778d728a1108a6e8457026db5a877");
}

// The digest a download recorded stands for the file only while it is that very file,
// unchanged: written to, replaced or moved away, it is read afresh.
TEST(CheckMd5Test, DigestRecordedByTheDownloadServesOnlyTheUnchangedFile) {
    bltest::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        int resultForRecorded;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, 1},
        {"written to",
         [](const std::string& path) {
             std::FILE* file = std::fopen(path.c_str(), "a");
             std::fputs("d", file);
             std::fclose(file);
         },
         0},
        {"replaced",
         [&](const std::string& path) {
             dir.write("other.bin", "abc");
             std::filesystem::rename(dir.file("other.bin"), path);
         },
         0},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, 0},
    };
    for (const Case& c : cases) {
        const std::string file = dir.write("pkg.bin", "abc");
        // A digest that no read of the file gives: the check can only match it through the
        // record.
        RecordedDigests::Record(file, "recorded");
        c.change(file);
        EXPECT_EQ(CDownLoadImpl::checkMD5(W(file), L"recorded", L"", L""), c.resultForRecorded)
            << c.name;
    }
    // A check of an open file follows that file, not its path: the recorded file itself serves;
    // a file put at the path in its place is read.
    const std::string file = dir.write("pkg.bin", "abc");
    RecordedDigests::Record(file, "recorded");
    EXPECT_EQ(
        CDownLoadImpl::checkMD5(platform::FileByteSource(file), W(file), L"recorded", L"", L""), 1);
    dir.write("other.bin", "abc");
    std::filesystem::rename(dir.file("other.bin"), file);
    EXPECT_EQ(
        CDownLoadImpl::checkMD5(platform::FileByteSource(file), W(file), L"recorded", L"", L""), 0);
}

}  // namespace
