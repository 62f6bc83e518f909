// What ABinderProcess_isThreadPoolStarted tells: whether the pool was started, which neither a
// maximum set beforehand nor a thread that joined the pool does (that thread still runs
// binder work).
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FreshProcess.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

std::atomic<std::thread::id> gNoticeThread{};
std::atomic<std::thread::id> gJoiner{};

void startOnlyCountsStartThreadPool() {
    EXPECT_FALSE(ABinderProcess_isThreadPoolStarted());
    ASSERT_TRUE(ABinderProcess_setThreadPoolMaxThreadCount(2));
    EXPECT_FALSE(ABinderProcess_isThreadPoolStarted());

    const std::string name = "zubo.test.IEcho/joined-only";
    const pid_t pid = ServiceLauncher::instance().launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ndk::SpAIBinder echo = waitForEcho(name);
    ASSERT_NE(echo.get(), nullptr);
    ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(
            [](void*) { gNoticeThread.store(std::this_thread::get_id()); }));
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), nullptr), STATUS_OK);

    // A thread of the host's own joins the pool; it never returns (the process ends with it).
    std::thread([] {
        gJoiner.store(std::this_thread::get_id());
        ABinderProcess_joinThreadPool();
    }).detach();
    // The death notice runs on the joined thread, so the join has taken effect.
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(eventually([] { return gNoticeThread.load() != std::thread::id(); }));
    EXPECT_EQ(gNoticeThread.load(), gJoiner.load());
    EXPECT_FALSE(ABinderProcess_isThreadPoolStarted());

    ABinderProcess_startThreadPool();
    EXPECT_TRUE(ABinderProcess_isThreadPoolStarted());
}

TEST(ThreadPoolTest, IsStartedOnlyOnceStartThreadPoolWasCalled) {
    runWherePoolNotStarted(startOnlyCountsStartThreadPool);
}

}  // namespace
