// What the platform layer tells of paths: kinds with and without following links, sizes, the
// identity of one version of a file, bounded reads, subfolders and the write probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileByteSource.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::FileKind;
using platform::Links;

namespace {

// A regular file of 5 bytes, a folder, a link to each, a dangling link and nothing.
class FilesFixture : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may rename or remove these entries
    // without affecting the next. "gone" is never created, which is what makes the last link
    // dangle.
    void SetUp() override {
        dir.write("file", "12345");
        fs::create_directory(dir.file("folder"));
        fs::create_symlink(dir.file("file"), dir.file("link-to-file"));
        fs::create_directory_symlink(dir.file("folder"), dir.file("link-to-folder"));
        fs::create_symlink(dir.file("gone"), dir.file("dangling"));
    }
    bltest::TempDir dir;
};

TEST_F(FilesFixture, KindsAndSizesWithAndWithoutFollowingLinks) {
    struct Case {
        const char* name;
        Links links;
        std::optional<FileKind> kind;  // nothing: the path names nothing
        // -1 whenever the path, seen in the given link mode, is not a regular file, including when
        // it names nothing.
        int64_t regularSize;
    };
    const Case cases[] = {
        {"file", Links::DoNotFollow, FileKind::Regular, 5},
        {"file", Links::Follow, FileKind::Regular, 5},
        {"folder", Links::Follow, FileKind::Folder, -1},
        {"link-to-file", Links::DoNotFollow, FileKind::Link, -1},
        {"link-to-file", Links::Follow, FileKind::Regular, 5},
        {"link-to-folder", Links::DoNotFollow, FileKind::Link, -1},
        {"link-to-folder", Links::Follow, FileKind::Folder, -1},
        {"dangling", Links::DoNotFollow, FileKind::Link, -1},
        {"dangling", Links::Follow, std::nullopt, -1},
        {"missing", Links::DoNotFollow, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == Links::Follow ? " followed" : " itself"));
        const std::string path = dir.file(c.name);
        const auto facts = platform::FactsOf(path, c.links);
        // A mismatch must end the test here, since the lines below dereference both optionals on
        // the strength of this check.
        ASSERT_EQ(facts.has_value(), c.kind.has_value());
        if (facts) {
            EXPECT_EQ(facts->kind, *c.kind);
        }
        // Existence follows the link mode: a dangling link exists as itself but not when followed.
        EXPECT_EQ(platform::PathExists(path, c.links), c.kind.has_value());
        // An empty optional never equals Regular, so a path that names nothing is expected to give
        // false.
        EXPECT_EQ(platform::IsRegularFile(path, c.links), c.kind == FileKind::Regular);
        EXPECT_EQ(platform::RegularFileSize(path, c.links), c.regularSize);
    }
}

TEST_F(FilesFixture, AnOpenFileHasTheFactsOfItsPathUntilThePathNamesAnotherFile) {
    const std::string path = dir.file("file");
    // Stays open across the rename below, so it goes on describing the first file after the path
    // has moved to another.
    const platform::FileByteSource open(path);
    const auto before = platform::FactsOf(path, Links::DoNotFollow);
    const auto held = platform::FactsOf(open);
    ASSERT_TRUE(before && held);
    EXPECT_EQ(held->volume, before->volume);
    EXPECT_EQ(held->fileNumber, before->fileNumber);
    EXPECT_EQ(held->modifiedNs, before->modifiedNs);

    // Another file put in its place: same name, same size, another file.
    dir.write("replacement", "54321");
    // The replacement was made while the first file still existed, so their file numbers must
    // differ. Deleting and rewriting the file could have reused the number.
    fs::rename(dir.file("replacement"), path);
    const auto after = platform::FactsOf(path, Links::DoNotFollow);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    // Both files hold 5 bytes, so a comparison by size alone would take them for the same file.
    EXPECT_NE(after->fileNumber, platform::FactsOf(open)->fileNumber);

    // Opening a missing file still yields an object; the failure shows as absent facts.
    EXPECT_FALSE(platform::FactsOf(platform::FileByteSource(dir.file("missing"))));
}

// The limit is inclusive, and a longer file is refused rather than cut: 5 bytes pass with limit 5
// and fail with limit 4. An empty file gives an empty string, which is distinct from no result. A
// link is refused even though its target would fit.
TEST_F(FilesFixture, ReadRegularFileTakesOnlyARegularFileWithinTheLimit) {
    EXPECT_EQ(platform::ReadRegularFile(dir.file("file"), 5), "12345");
    EXPECT_EQ(platform::ReadRegularFile(dir.write("empty", ""), 5), "");
    EXPECT_FALSE(platform::ReadRegularFile(dir.file("file"), 4));
    EXPECT_FALSE(platform::ReadRegularFile(dir.file("link-to-file"), 100));
    EXPECT_FALSE(platform::ReadRegularFile(dir.file("folder"), 100));
    EXPECT_FALSE(platform::ReadRegularFile(dir.file("missing"), 100));
}

TEST_F(FilesFixture, SubfoldersLeaveOutFilesAndLinks) {
    fs::create_directory(dir.file("second"));
    std::vector<std::string> names = platform::SubfolderNames(dir.path());
    // Directory entries come in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "second"}));
    // A missing path and a plain file both give an empty list, so the result alone does not tell
    // them from a folder without subfolders.
    EXPECT_TRUE(platform::SubfolderNames(dir.file("missing")).empty());
    EXPECT_TRUE(platform::SubfolderNames(dir.file("file")).empty());
}

TEST_F(FilesFixture, RemoveFileRemovesALinkNotWhatItLeadsTo) {
    EXPECT_TRUE(platform::RemoveFile(dir.file("link-to-file")));
    EXPECT_TRUE(platform::IsRegularFile(dir.file("file"), Links::DoNotFollow));
    EXPECT_FALSE(platform::RemoveFile(dir.file("missing")));
    // Folders are refused even when empty, as this one is.
    EXPECT_FALSE(platform::RemoveFile(dir.file("folder")));
}

TEST_F(FilesFixture, TheWriteProbeLeavesNothingBehind) {
    // Starts a new iteration on each call, because a directory iterator can be walked only once.
    const auto entries = [this] {
        return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    };
    const auto before = entries();
    EXPECT_TRUE(platform::CanCreateFileIn(dir.path()));
    EXPECT_TRUE(platform::CanCreateFileIn(dir.path() + "/"));
    EXPECT_EQ(entries(), before);
    // The probe does not create the folder it is asked about, and an empty path is refused rather
    // than taken as the current directory.
    EXPECT_FALSE(platform::CanCreateFileIn(dir.file("missing")));
    EXPECT_FALSE(platform::CanCreateFileIn(dir.file("file")));
    EXPECT_FALSE(platform::CanCreateFileIn(""));
}

}  // namespace
