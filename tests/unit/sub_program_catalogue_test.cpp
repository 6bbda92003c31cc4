// ctest-labels: tsan
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/install/SubProgramCatalogue.h"

namespace {

SubProgramCatalogue::Entry Program(int parentPid, const std::wstring& path) {
    SubProgramInfo info;
    info.parent_pid = parentPid;
    return {info, path};
}

// The run waits for the list while the query thread publishes it: the waiter wakes at once and
// sees every entry of the publication, not only the first.
TEST(SubProgramCatalogueTest, AWaiterWakesOnPublicationAndSeesItWhole) {
    SubProgramCatalogue catalogue;
    std::thread query([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        catalogue.append({Program(7, L"/p/a.exe"), Program(8, L"/p/b.exe")});
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(catalogue.waitForEntries(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(catalogue.size(), 2u);
    query.join();
    EXPECT_EQ(catalogue.paths(), (std::vector<std::wstring>{L"/p/a.exe", L"/p/b.exe"}));
}

TEST(SubProgramCatalogueTest, WaitEndsEmptyWhenNothingComes) {
    SubProgramCatalogue catalogue;
    EXPECT_FALSE(catalogue.waitForEntries(std::chrono::milliseconds(10)));
    EXPECT_FALSE(catalogue.at(0));
    EXPECT_FALSE(catalogue.only());
}

// The finish page starts a sub-program only when there is exactly one, and only once it is
// marked downloaded; entries past the end are never marked.
TEST(SubProgramCatalogueTest, DownloadMarksAndTheSingleEntry) {
    SubProgramCatalogue catalogue;
    catalogue.append({Program(7, L"/p/a.exe")});
    ASSERT_TRUE(catalogue.only());
    EXPECT_EQ(catalogue.only()->downloaded, 0);
    catalogue.markDownloaded(0);
    catalogue.markDownloaded(5);
    EXPECT_EQ(catalogue.only()->downloaded, 1);
    catalogue.append({Program(8, L"/p/b.exe")});
    EXPECT_FALSE(catalogue.only());
    EXPECT_EQ(catalogue.at(1)->info.downloaded, 0);
    catalogue.clear();
    EXPECT_TRUE(catalogue.empty());
}

}  // namespace
