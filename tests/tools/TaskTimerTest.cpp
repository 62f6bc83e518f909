// The simulator's task timer: tasks run in the order of their times (ties in the order they were
// added) while more are added as the worker waits, and tasks not yet due are dropped with it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "TaskTimer.h"

namespace zubo::sim {
namespace {

using std::chrono::milliseconds;

TEST(TaskTimerTest, RunsTasksInTimeOrderWhileMoreAreAddedAsItWaits) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> ran;
    auto record = [&](int number) {
        return [&, number] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(number);
            changed.notify_all();
        };
    };
    auto ranCount = [&](size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20),
                                [&] { return ran.size() >= count; });
    };
    constexpr int kAdded = 1000;
    {
        TaskTimer timer;
        timer.runAfter(milliseconds(0), record(0));
        ASSERT_TRUE(ranCount(1));
        // The worker now waits for this one, while the queue grows (and moves) under it.
        timer.runAfter(std::chrono::hours(1), record(-1));
        for (int i = 1; i <= kAdded; ++i) timer.runAfter(milliseconds(200), record(i));
        timer.runAfter(milliseconds(0), record(0));
        ASSERT_TRUE(ranCount(2 + kAdded));
    }
    std::vector<int> expected{0, 0};
    for (int i = 1; i <= kAdded; ++i) expected.push_back(i);
    EXPECT_EQ(ran, expected) << "the task due in an hour ran, or the order is off";
}

}  // namespace
}  // namespace zubo::sim
