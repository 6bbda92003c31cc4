#include "src/Common/InstallerWait.h"

#include <gtest/gtest.h>

namespace {

// The installer ends on the given wait (0: never); what the wait reports and how many slices it
// waited.
TEST(InstallerWaitTest, TimesOutAfterExactly242SlicesAndNotOneBefore) {
    struct Case {
        int endsOnSlice;
        bool ended;
        int waits;
        int slices;
    };
    const Case cases[] = {
        {1, true, 0, 1},
        {2, true, 1, 2},
        // Ends on the last slice of the limit: finished, not timed out.
        {242, true, 241, 242},
        // Would end one slice later: timed out after the 242nd.
        {243, false, 241, 242},
        {0, false, 241, 242},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endsOnSlice);
        int slices = 0;
        const InstallerWait::Result result =
            InstallerWait::Run([&] { return ++slices == c.endsOnSlice; });
        EXPECT_EQ(result.ended, c.ended);
        EXPECT_EQ(result.waits, c.waits);
        EXPECT_EQ(slices, c.slices);
    }
}

}  // namespace
