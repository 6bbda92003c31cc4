// Reading the skin archive from memory, and finding a zip appended to an executable.
#include <gtest/gtest.h>

#include "platform/ExecutablePath.h"
#include "platform/Resources.h"
#include "platform/ZipArchive.h"
#include "platform/ZipWriter.h"
#include "tests/support/TempDir.h"

using platform::BuildZip;
using platform::FindAppendedZipStart;
using platform::ZipArchive;

namespace {

// Builds three items for the tests below: one that starts with a byte order mark, one of 3000
// equal bytes that compresses well, and one in the root folder.
std::string sampleZip() {
    const auto zip = BuildZip(
        {{"configure/configure.xml", "\xEF\xBB\xBF<Label name=\"Downloader_id\" text=\"582\"/>"},
         {"skin/anima/1.png", std::string(3000, 'p')},
         {"Main.xml", "<Window/>"}});
    EXPECT_TRUE(zip.has_value());
    // An EXPECT does not stop the helper, so a failed build returns an empty string here instead
    // of reading an empty optional.
    return zip.value_or("");
}

}  // namespace

TEST(ZipArchive, FindsItemsIgnoringCaseAndSeparator) {
    const std::string bytes = sampleZip();
    auto zip = ZipArchive::OpenFromMemory(bytes);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->ItemNames().size(), 3u);
    const auto config = zip->ReadItem("CONFIGURE/Configure.XML");
    ASSERT_TRUE(config.has_value());
    // Skips the three bytes of the byte order mark, which ReadItem returns as part of the content.
    EXPECT_EQ(config->substr(3), "<Label name=\"Downloader_id\" text=\"582\"/>");
    EXPECT_EQ(zip->ReadItem("skin\\anima\\1.png")->size(), 3000u);
    // A leading "./" is ignored as well as the case, so this finds "Main.xml".
    EXPECT_TRUE(zip->Contains("./main.xml"));
    std::string error;
    EXPECT_FALSE(zip->ReadItem("skin/anima/2.png", &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(ZipArchive, RefusesArchivesThatAreNotWhole) {
    const std::string bytes = sampleZip();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a zip", std::string(200, 'x')},
        {"truncated end", bytes.substr(0, bytes.size() - 10)},
        {"only the first half", bytes.substr(0, bytes.size() / 2)},
        {"directory overwritten", bytes.substr(0, bytes.size() - 60) + std::string(60, '\0')},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ZipArchive::OpenFromMemory(c.bytes, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ZipArchive, CorruptItemDataFailsToReadInsteadOfReturningGarbage) {
    std::string bytes = sampleZip();
    // Flip bytes inside the stored picture's compressed data: the archive still opens, the
    // item fails its inflate or checksum.
    const std::size_t header = bytes.find("skin/anima/1.png");
    ASSERT_NE(header, std::string::npos);
    // The first match is the name in the item's own header, ahead of the directory at the end. The
    // name has 16 characters, so offset 20 lies behind it, and ten bytes are changed.
    for (std::size_t i = header + 20; i < header + 30; ++i) {
        // XOR with a non-zero value is certain to change the byte, whatever it was.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    }
    auto zip = ZipArchive::OpenFromMemory(bytes);
    ASSERT_NE(zip, nullptr);
    EXPECT_FALSE(zip->ReadItem("skin/anima/1.png").has_value());
    // The damage stays within one item; the others can still be read.
    EXPECT_TRUE(zip->ReadItem("Main.xml").has_value());
}

TEST(AppendedZip, StartIsComputedFromTheEndRecord) {
    const std::string zip = sampleZip();
    // The literal is split because a hex escape takes as many hex digits as follow, and the 'E' of
    // "ELF" is one.
    const std::string program =
        "\x7F"
        "ELF" +
        std::string(5000, '\x01');
    EXPECT_EQ(FindAppendedZipStart(zip), 0u);
    // The start follows from the position of the end record minus the directory's size and offset.
    // Here it is 1 + 3 + 5000 = 5004, the length of the program.
    EXPECT_EQ(FindAppendedZipStart(program + zip), program.size());
    EXPECT_FALSE(FindAppendedZipStart(program).has_value());
    EXPECT_FALSE(FindAppendedZipStart(program + zip.substr(0, zip.size() - 1)).has_value());
    // A directory offset that points before the file start is refused.
    std::string forged = zip;
    // With no archive comment, the sixth byte from the end is the lowest byte of the directory
    // offset in the end record.
    forged[forged.size() - 6] = '\x7F';
    EXPECT_FALSE(FindAppendedZipStart(forged).has_value());
}

TEST(AppendedZip, RepackingReplacesAnEarlierSkin) {
    const std::string program =
        "\x7F"
        "ELF" +
        std::string(100, '\x02');
    const std::string first = sampleZip();
    const auto second = BuildZip({{"Main.xml", "<Window size=\"1,1\"/>"}});
    ASSERT_TRUE(second.has_value());
    const std::string once = platform::ReplaceAppendedZip(program, first);
    const std::string twice = platform::ReplaceAppendedZip(once, *second);
    // The first zip has to be removed before the second is added, or the file would grow with each
    // repacking.
    EXPECT_EQ(twice, program + *second);
    EXPECT_EQ(platform::ReplaceAppendedZip(program, first), once);
}

TEST(AppendedZip, OverridesTheLinkedSkinOfTheExecutable) {
    bltest::TempDir dir;
    const std::string zip = sampleZip();
    const std::string exe = dir.write("bl-downloader",
                                      "\x7F"
                                      "ELF program bytes" +
                                          zip);
    platform::SetExecutablePathForTesting(exe);
    platform::ResetResourcesForTesting();
    // The type name is matched without regard to case, here in lowercase. The result holds just
    // the zip, without the program bytes in front of it.
    const auto found = platform::FindResource(L"zipres", platform::kSkinZipResourceId);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, zip);
    // An appended zip answers only for the skin's id; another id is still not found.
    EXPECT_FALSE(platform::FindResource(L"ZIPRES", 139).has_value());

    // Without an appended zip the linked skin (the build's skin folder) is used.
    const std::string bare = dir.write("plain",
                                       "\x7F"
                                       "ELF nothing appended");
    platform::SetExecutablePathForTesting(bare);
    const auto linked = platform::FindResource(L"ZIPRES", platform::kSkinZipResourceId);
    ASSERT_TRUE(linked.has_value());
    auto skin = ZipArchive::OpenFromMemory(*linked);
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->Contains("configure/configure.xml"));
    // Path and resources are state of the whole process, so both are put back for the tests that
    // run later.
    platform::SetExecutablePathForTesting("");
    platform::ResetResourcesForTesting();
}
