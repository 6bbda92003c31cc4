// The folder dialog seam: scripted answers for tests, "cancelled" without a dialog, a call
// from a worker thread answered on the UI thread, and the folder the dialog opens at.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/Text.h"
#include "platform/ui/Backend.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/MessageLoop.h"
#include "tests/support/TempDir.h"

using namespace ui;

namespace {

// The value is only passed on and compared in this file, so it needs no real window behind it.
HWND fakeOwner() {
    return reinterpret_cast<HWND>(0x4242);
}

TEST(FolderDialogTest, ScriptAnswersInOrderThenCancelsAndRecordsEachCall) {
    {
        // The second entry is a scripted cancel. The third call finds no entry left and also gets
        // nullopt, yet it is still recorded, so three calls are counted for two answers.
        ScriptedFolderDialog dialog({std::wstring(L"/home/ann/Apps"), std::nullopt});
        EXPECT_EQ(BrowseForFolder(fakeOwner(), L"Choose"), std::wstring(L"/home/ann/Apps"));
        EXPECT_EQ(BrowseForFolder(nullptr, L"Again"), std::nullopt);
        EXPECT_EQ(BrowseForFolder(nullptr, L"Script used up"), std::nullopt);
        ASSERT_EQ(dialog.calls().size(), 3u);
        EXPECT_EQ(dialog.calls()[0].owner, fakeOwner());
        EXPECT_EQ(dialog.calls()[0].title, L"Choose");
        EXPECT_EQ(dialog.calls()[2].title, L"Script used up");
    }
    // With the script gone there is no dialog: the user could not choose anything.
    EXPECT_EQ(BrowseForFolder(fakeOwner(), L"Choose"), std::nullopt);
}

TEST(FolderDialogTest, OpensAtTheFolderOrItsNearestExistingParent) {
    bltest::TempDir sandbox;
    std::filesystem::create_directories(sandbox.file("apps/Kelvo"));
    const std::wstring root = platform::Widen(sandbox.path());
    // Missing parts are dropped from the end until a folder exists: apps/not/yet/there loses three
    // parts and leaves apps. A trailing slash goes, backslashes count as separators, and a
    // relative or empty path gives an empty start folder.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {root + L"/apps/Kelvo", root + L"/apps/Kelvo"},
        {root + L"/apps/Kelvo/", root + L"/apps/Kelvo"},
        {root + L"/apps/Kelvo/Kelvo Snapword", root + L"/apps/Kelvo"},
        {root + L"/apps/not/yet/there", root + L"/apps"},
        {root + L"/apps/../apps/x", root + L"/apps"},
        {L"/", L"/"},
        {L"\\proc\\no such folder", L"/proc"},
        {L"relative/folder", L""},
        {L"", L""},
    };
    // With an empty script each call returns a cancel, but its start folder is still recorded and
    // can be compared with the direct result.
    ScriptedFolderDialog dialog({});
    for (const auto& [box, expected] : cases) {
        EXPECT_EQ(ExistingFolderFor(box), expected) << platform::Narrow(box);
        BrowseForFolder(nullptr, L"Choose", box);
        EXPECT_EQ(dialog.calls().back().startFolder, expected) << platform::Narrow(box);
    }
}

TEST(FolderDialogTest, WorkerThreadCallIsAnsweredOnTheUiThread) {
    MessageLoop& loop = MessageLoop::Instance();
    loop.BindToCurrentThread();
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id askedOn;
    BackendBundle scripted;
    scripted.folderDialog = [&](HWND, const std::wstring&, const std::wstring&) {
        askedOn = std::this_thread::get_id();
        return std::optional<std::wstring>(L"/opt");
    };
    InstallBackend(std::move(scripted));
    std::atomic<bool> done{false};
    std::optional<std::wstring> answer;
    std::thread worker([&] {
        answer = BrowseForFolder(nullptr, L"Choose");
        done = true;
        // Setting the flag does not itself wake the loop, so the worker wakes it to have the
        // condition checked again.
        loop.WakeUp();
    });
    EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }));
    worker.join();
    // The installed handler refers to locals of this test, so it is replaced before they go out of
    // scope.
    InstallBackend({});
    EXPECT_EQ(answer, std::wstring(L"/opt"));
    EXPECT_EQ(askedOn, uiThread);
}

}  // namespace
