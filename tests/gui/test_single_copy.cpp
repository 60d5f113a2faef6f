// One copy per data folder: the window's claim, the request that brings the window to the
// front, and the run lock with its bounded wait.

#include "app/single_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <chrono>
#include <memory>

namespace {

TEST(WindowClaimTest, OneCopyPerFolderHoldsTheWindowUntilItEnds) {
    TempDir first, second;
    std::unique_ptr<WindowClaim> claim = WindowClaim::Take(first.path());
    ASSERT_TRUE(claim);
    EXPECT_FALSE(WindowClaim::Take(first.path()));
    // The same folder by another path is the same folder.
    EXPECT_FALSE(WindowClaim::Take(first.path() + "/."));
    EXPECT_TRUE(WindowClaim::Take(second.path()));
    claim.reset();
    EXPECT_TRUE(WindowClaim::Take(first.path()));
}

TEST(WindowClaimTest, ALaterStartBringsTheWindowToTheFront) {
    TempDir folder;
    EXPECT_FALSE(AskToBringWindowToFront(folder.path()));  // nobody to ask
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Horolan");
    std::unique_ptr<WindowClaim> claim = WindowClaim::Take(folder.path());
    ASSERT_TRUE(claim);
    claim->Serve(*frame);
    ASSERT_FALSE(frame->IsShown());

    EXPECT_TRUE(AskToBringWindowToFront(folder.path()));
    for (int i = 0; i < 500 && !frame->IsShown(); ++i) {
        wxYield();
        wxMilliSleep(10);
    }
    EXPECT_TRUE(frame->IsShown());
    claim.reset();
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(RunLockTest, OneRunPerFolderAndTheWaitEndsWhenTheOtherRunDoes) {
    TempDir first, second;
    std::unique_ptr<RunLock> lock = RunLock::TryTake(first.path());
    ASSERT_TRUE(lock);
    EXPECT_FALSE(RunLock::TryTake(first.path()));
    EXPECT_TRUE(RunLock::TryTake(second.path()));

    int waits = 0;
    EXPECT_FALSE(WaitForRunLock(first.path(), std::chrono::seconds(0), [&] { ++waits; }));
    EXPECT_EQ(waits, 0);
    // The other run ends while this one waits.
    EXPECT_TRUE(WaitForRunLock(first.path(), std::chrono::hours(1), [&] {
        ++waits;
        lock.reset();
    }));
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(RunLock::TryTake(first.path()));
}

TEST(RunLockTest, AFolderWithoutRoomForTheLockRunsUnlocked) {
    TempDir folder;
    EXPECT_TRUE(RunLock::TryTake(folder.path() + "/missing"));
}

}  // namespace
