#include "src/engine/MirrorSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(MirrorSetTest, TheLastUsableSourceIsNeverDropped) {
    MirrorSet sources({});
    sources.setPlanUrl("https://a/p.exe");
    // A single source keeps failing and keeps being asked, as without mirrors.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(sources.noteRequestEnd(0, true, i == 4));
    }
    EXPECT_TRUE(sources.usable(0));
    EXPECT_EQ(sources.choose({0}, 4), 0);
    EXPECT_EQ(sources.choose({4}, 4), -1);  // every request it may carry is out
}

TEST(MirrorSetTest, UncheckedMirrorCarriesNothingAndCountsInTheShare) {
    MirrorSet sources({"https://b/p.exe"});
    EXPECT_EQ(sources.state(1), MirrorSet::State::Unchecked);
    EXPECT_EQ(sources.uncheckedCount(), 1);
    EXPECT_EQ(sources.usableCount(), 1);
    EXPECT_EQ(sources.choose({2, 0}, 4), 0);
    EXPECT_EQ(sources.url(1), "https://b/p.exe");
}

TEST(MirrorSetTest, ChecksThatDifferOrFailAreRejected) {
    const std::string start(static_cast<size_t>(MirrorSet::kCheckBytes), 's');
    struct Case {
        const char* name;
        int64_t length;  // the package's
        std::optional<std::string> onDisk;
        MirrorSet::State state;
    };
    // fetchCheck needs a server; the states after a check are seen through judgeChecks with
    // the length and bytes of a mirror that serves `start` of a 5 MiB file.
    const Case cases[] = {
        {"same length and first bytes", 5 << 20, start, MirrorSet::State::Usable},
        {"another length", 6 << 20, start, MirrorSet::State::Rejected},
        {"other first bytes", 5 << 20, std::string(start.size(), 'x'), MirrorSet::State::Rejected},
        {"the package's first bytes not on disk yet", 5 << 20, std::nullopt,
         MirrorSet::State::Fetched},
    };
    for (const Case& c : cases) {
        MirrorSet sources({"https://b/p.exe"});
        sources.recordCheckForTesting(1, start, 5 << 20, "https://b2/p.exe");
        const std::vector<int> joined =
            sources.judgeChecks(c.length, [&](size_t count) -> std::optional<std::string> {
                EXPECT_EQ(count, start.size());
                return c.onDisk;
            });
        EXPECT_EQ(sources.state(1), c.state) << c.name;
        EXPECT_EQ(joined.size(), c.state == MirrorSet::State::Usable ? 1u : 0u) << c.name;
        if (c.state == MirrorSet::State::Usable) {
            EXPECT_EQ(sources.requestUrl(1, "plan"), "https://b2/p.exe");
            EXPECT_EQ(sources.requestUrl(0, "plan"), "plan");
            EXPECT_EQ(sources.choose({3, 1}, 4), 1);  // the one with fewer requests
        } else {
            EXPECT_EQ(sources.choose({3, 0}, 4), 0) << c.name;
        }
    }
}

TEST(MirrorSetTest, FailingRefusingOrMuchSlowerSourceIsDroppedWhileAnotherServes) {
    const std::string start(static_cast<size_t>(MirrorSet::kCheckBytes), 's');
    const auto twoUsable = [&] {
        auto sources = std::make_unique<MirrorSet>(std::vector<std::string>{"https://b/p.exe"});
        sources->recordCheckForTesting(1, start, 5 << 20, "https://b/p.exe");
        sources->judgeChecks(5 << 20, [&](size_t) { return std::optional<std::string>(start); });
        return sources;
    };
    {
        auto sources = twoUsable();
        EXPECT_FALSE(sources->noteRequestEnd(1, true, false));
        EXPECT_FALSE(sources->noteRequestEnd(1, false, false));  // a success starts afresh
        EXPECT_FALSE(sources->noteRequestEnd(1, true, false));
        EXPECT_TRUE(sources->noteRequestEnd(1, true, false));  // two in a row
        EXPECT_EQ(sources->state(1), MirrorSet::State::Dropped);
        // The plan's address is now the last one: it is never dropped.
        EXPECT_FALSE(sources->noteRequestEnd(0, true, true));
        EXPECT_TRUE(sources->usable(0));
    }
    {
        auto sources = twoUsable();
        EXPECT_TRUE(sources->noteRequestEnd(0, true, true));  // a 404 of the plan's address
        EXPECT_TRUE(sources->usable(1));
    }
    // One request each; the mirror's connection brings a fifth of the other's: much slower.
    // At 0.6 of it, it stays.
    for (const auto& [mirrorBytes, dropped] :
         {std::pair{12 << 20, std::vector<int>{1}}, std::pair{36 << 20, std::vector<int>{}}}) {
        auto sources = twoUsable();
        EXPECT_TRUE(sources->judgeRates({1, 1}, 0.1).empty());  // the measurement starts
        sources->noteBytes(0, 60 << 20);
        sources->noteBytes(1, mirrorBytes);
        EXPECT_TRUE(sources->judgeRates({1, 1}, 0.5).empty());  // not measured long enough
        EXPECT_EQ(sources->judgeRates({1, 1}, 1.0), dropped) << mirrorBytes;
        EXPECT_EQ(sources->servedMost(), 0);
    }
}

}  // namespace
