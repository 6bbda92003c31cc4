// ctest-labels: tsan
#include "src/engine/PrefixDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "platform/Md5.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kPiece = 300000;

// A file written piece by piece in a chosen order while its digest runs; the written prefix is
// what the order has filled without a gap from the start.
struct Writer {
    bltest::TempDir dir;
    std::string content;
    std::unique_ptr<platform::RandomAccessFile> file =
        platform::RandomAccessFile::OpenOrCreate(dir.file("package.bin"));
    platform::AutoResetEvent written;
    std::vector<bool> landed;
    std::atomic<int64_t> prefix{0};

    explicit Writer(int64_t length) : content(static_cast<size_t>(length), '\0') {
        std::mt19937 random(7);
        for (char& c : content) {
            c = static_cast<char>(random());
        }
        landed.assign(static_cast<size_t>((length + kPiece - 1) / kPiece), false);
        file->extendTo(length);
    }
    void land(size_t piece) {
        const int64_t at = static_cast<int64_t>(piece) * kPiece;
        const size_t bytes = static_cast<size_t>(std::min<int64_t>(kPiece, content.size() - at));
        file->writeAt(at, content.data() + at, bytes);
        landed[piece] = true;
        size_t first = 0;
        while (first < landed.size() && landed[first]) {
            ++first;
        }
        prefix = std::min<int64_t>(static_cast<int64_t>(first) * kPiece, content.size());
        written.Set();
    }
};

// Pieces land in order, out of order, or were on disk before the digest began (a resumed
// download): the digest always equals the MD5 of the whole content.
TEST(PrefixDigestTest, DigestOfPiecesLandingInAnyOrderEqualsTheWholeFile) {
    const int64_t length = 10 * kPiece + 12345;
    struct Case {
        const char* name;
        size_t onDiskBefore;  // pieces written before the digest starts
        bool shuffled;
    };
    const Case cases[] = {{"in order", 0, false},
                          {"out of order", 0, true},
                          {"resumed, the rest out of order", 6, true},
                          {"resumed whole", 11, false}};
    for (const Case& c : cases) {
        Writer w(length);
        std::vector<size_t> order;
        for (size_t i = 0; i < w.landed.size(); ++i) {
            order.push_back(i);
        }
        if (c.shuffled) {
            std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(c.onDiskBefore), order.end(),
                         std::mt19937(11));
        }
        for (size_t i = 0; i < c.onDiskBefore; ++i) {
            w.land(order[i]);
        }
        PrefixDigest digest(
            *w.file, length, [&] { return w.prefix.load(); }, w.written);
        for (size_t i = c.onDiskBefore; i < order.size(); ++i) {
            w.land(order[i]);
        }
        EXPECT_EQ(digest.waitForDigest(), platform::Md5Hex(w.content)) << c.name;
        EXPECT_EQ(digest.digested(), length) << c.name;
    }
}

TEST(PrefixDigestTest, FileShorterThanItsLengthGivesNoDigest) {
    Writer w(3 * kPiece);
    w.land(0);
    w.land(1);
    w.land(2);
    // The prefix claims more than the file holds: the read falls short.
    PrefixDigest digest(
        *w.file, 4 * kPiece, [] { return 4 * kPiece; }, w.written);
    EXPECT_EQ(digest.waitForDigest(), "");
}

TEST(PrefixDigestTest, StopEndsAWaitForBytesThatNeverCome) {
    Writer w(3 * kPiece);
    w.land(0);
    PrefixDigest digest(
        *w.file, 3 * kPiece, [&] { return w.prefix.load(); }, w.written);
    digest.stop();
    EXPECT_EQ(digest.waitForDigest(), "");
    EXPECT_LE(digest.digested(), kPiece);
}

}  // namespace
