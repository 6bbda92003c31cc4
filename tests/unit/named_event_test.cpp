// ctest-labels: tsan
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::NamedEvent;
using platform::NamedEventLock;

TEST(NamedEventTest, SameNameOpensTheLiveEventWithItsState) {
    auto first = NamedEvent::Create("NamedEventTest.shared", true);
    // Moves the event away from its initial signalled state. Otherwise the second Create, which
    // also asks for true, could not be told apart from one that resets the state.
    first->Reset();
    auto second = NamedEvent::Create("NamedEventTest.shared", true);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_FALSE(second->Wait(0ms));  // the state of the first creation is kept
    first->Set();
    EXPECT_TRUE(second->Wait(0ms));
    EXPECT_NE(NamedEvent::Create("NamedEventTest.other", true).get(), first.get());
}

TEST(NamedEventTest, ManualResetStaysSignalledUntilReset) {
    NamedEvent event(false);
    EXPECT_FALSE(event.Wait(20ms));
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait(0ms));
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
}

TEST(NamedEventTest, SetWakesAWaiterBeforeItsBound) {
    NamedEvent event(false);
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        event.Set();
    });
    // True means signalled and false means the time ran out, so the 10 s is only an upper limit;
    // the setter acts after about 10 ms.
    EXPECT_TRUE(event.Wait(10s));
    // The thread refers to the local event, so it must be finished before the event goes out of
    // scope.
    setter.join();
}

// A signalled event means the lock is free, which is why it is created with true. Four threads of
// 500 rounds must add up to exactly 2000.
TEST(NamedEventTest, LockFormAdmitsOneHolderAtATime) {
    auto event = NamedEvent::Create("NamedEventTest.lock", true);
    int counter = 0;  // guarded only by the event: TSan reports a second holder
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                NamedEventLock lock(*event, 10s);
                // Inside the lambda a failed ASSERT leaves only that thread's function, so the
                // total would then fall short of 2000.
                ASSERT_TRUE(lock.taken());
                ++counter;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 2000);
    // A wait of 0 ms is enough because the joined threads have all given the lock back.
    NamedEventLock held(*event, 0ms);
    ASSERT_TRUE(held.taken());
    EXPECT_FALSE(NamedEventLock(*event, 20ms).taken());
}
