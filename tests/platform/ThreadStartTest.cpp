// A thread the runtime cannot create is a failed call or a start that is logged and tried
// again, never an exception out of a C function or a pool that silently stops.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "FreshProcess.h"
#include "LogCapture.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "ThreadFaults.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

bool logged(const zubo::testing::LogCapture& log, const std::string& text) {
    return log.waitForMessage("binder_ndk", text, std::chrono::seconds(20)).has_value();
}

TEST(ThreadStartTest, LookupWithoutAReaderThreadFailsAndTheNextOneWorks) {
    zubo::testing::LogCapture log;
    const std::string name = "zubo.test.IEcho/no-threads";
    const pid_t pid = ServiceLauncher::instance().launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ndk::SpAIBinder first = waitForEcho(name);  // published and answering
    ASSERT_NE(first.get(), nullptr);
    first = ndk::SpAIBinder();

    // With the first connection gone, a lookup connects again, and needs a reader thread.
    ASSERT_TRUE(eventually([&] {
        failNextThreads(1);
        ndk::SpAIBinder refused(AServiceManager_checkService(name.c_str()));
        failNextThreads(0);
        return refused.get() == nullptr;
    }));
    EXPECT_TRUE(logged(log, "cannot start a thread for a connection reader"));

    ndk::SpAIBinder again(AServiceManager_checkService(name.c_str()));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(AIBinder_ping(again.get()), STATUS_OK);
    ServiceLauncher::instance().kill(pid);
}

void startAPoolWhoseFirstThreadFails() {
    zubo::testing::LogCapture log;
    const std::string name = "zubo.test.IEcho/late-thread";
    const pid_t pid = ServiceLauncher::instance().launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ndk::SpAIBinder echo = waitForEcho(name);
    ASSERT_NE(echo.get(), nullptr);
    std::atomic<int> notices{0};
    ndk::ScopedAIBinder_DeathRecipient recipient = newCountingRecipient();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &notices), STATUS_OK);

    failNextThreads(1);
    ABinderProcess_startThreadPool();
    failNextThreads(0);
    EXPECT_TRUE(logged(log, "cannot start a thread for the binder thread pool"));
    EXPECT_TRUE(ABinderProcess_isThreadPoolStarted());

    // The death notice is work for the pool: its thread starts then.
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    EXPECT_TRUE(eventually([&] { return notices.load() == 1; }));
}

TEST(ThreadStartTest, PoolWhoseFirstThreadCannotStartTriesAgainWithWork) {
    runWherePoolNotStarted(startAPoolWhoseFirstThreadFails);
}

// A notice that holds its pool thread until released, beside one that only counts.
struct HeldNotices {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::atomic<int> counted{0};
};
HeldNotices held;

void onDiedHolding(void*) {
    std::unique_lock<std::mutex> guard(held.lock);
    held.holding = true;
    held.changed.notify_all();
    held.changed.wait_for(guard, std::chrono::seconds(20), [] { return held.released; });
}

void onDiedCounting(void*) {
    held.counted.fetch_add(1);
}

// The maximum can still be changed once the pool runs, as on a device: raised, it lets a thread
// start for work that waits for one (with a maximum of one, the second notice has no thread).
void raiseTheMaximumOfARunningPool() {
    ABinderProcess_setThreadPoolMaxThreadCount(1);
    ABinderProcess_startThreadPool();
    const pid_t first = ServiceLauncher::instance().launch("echoService", {"zubo.test.IEcho/held"});
    const pid_t second =
            ServiceLauncher::instance().launch("echoService", {"zubo.test.IEcho/counted"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ndk::SpAIBinder holdingEcho = waitForEcho("zubo.test.IEcho/held");
    ndk::SpAIBinder countedEcho = waitForEcho("zubo.test.IEcho/counted");
    ASSERT_NE(holdingEcho.get(), nullptr);
    ASSERT_NE(countedEcho.get(), nullptr);
    ndk::ScopedAIBinder_DeathRecipient holding(AIBinder_DeathRecipient_new(onDiedHolding));
    ndk::ScopedAIBinder_DeathRecipient counting(AIBinder_DeathRecipient_new(onDiedCounting));
    ASSERT_EQ(AIBinder_linkToDeath(holdingEcho.get(), holding.get(), nullptr), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(countedEcho.get(), counting.get(), nullptr), STATUS_OK);

    ASSERT_TRUE(ServiceLauncher::instance().kill(first));
    {
        std::unique_lock<std::mutex> guard(held.lock);
        ASSERT_TRUE(held.changed.wait_for(guard, std::chrono::seconds(20),
                                          [] { return held.holding; }));
    }
    ASSERT_TRUE(ServiceLauncher::instance().kill(second));
    EXPECT_TRUE(ABinderProcess_setThreadPoolMaxThreadCount(2));
    EXPECT_TRUE(eventually([] { return held.counted.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
}

TEST(ThreadStartTest, MaximumRaisedOnceThePoolRunsStartsAThreadForWaitingWork) {
    runWherePoolNotStarted(raiseTheMaximumOfARunningPool);
}

}  // namespace
