// A test program that runs as an unattended (AutoRun) build: the settings file beside the
// executable turns AutoRun on, so usage reporting keeps nothing and starts no sender that would
// outlive the tests. Windows start no background threads either: their views are driven by the
// messages a test posts. Register once per program with ::testing::AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ExecutablePath.h"
#include "src/Common/InstallUIMainWnd.h"
#include "tests/support/TempDir.h"

namespace bltest {

class UnattendedRun : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        dir_->write("bl_downloader.cfg", "[Settings]\nAutoRun=1\n");
        platform::SetExecutablePathForTesting(dir_->file("bl-downloader"));
        InstallUIMainWnd::SetBackgroundThreadsForTesting(false);
    }
    void TearDown() override {
        InstallUIMainWnd::SetBackgroundThreadsForTesting(true);
        platform::SetExecutablePathForTesting("");
        dir_.reset();
    }

private:
    std::unique_ptr<TempDir> dir_;
};

}  // namespace bltest
