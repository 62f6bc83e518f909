// Death of a service process: proxies die, recipients are told once, calls fail.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "EchoServiceTest.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// Records every death notice: which cookie, on which thread.
struct Notices {
    std::mutex lock;
    std::map<void*, int> byCookie;
    std::vector<std::thread::id> threads;
    Event any;
};
Notices* gNotices = nullptr;

void recordDeath(void* cookie) {
    {
        std::lock_guard<std::mutex> guard(gNotices->lock);
        gNotices->byCookie[cookie]++;
        gNotices->threads.push_back(std::this_thread::get_id());
    }
    gNotices->any.signal();
}

class DeathTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        // One binder thread: notices run in the order they were queued, so a notice linked
        // last tells us every earlier one has run.
        ABinderProcess_setThreadPoolMaxThreadCount(1);
        gNotices = &notices;
        startEcho("zubo.test.IEcho/death");
    }

    int noticesFor(void* cookie) {
        std::lock_guard<std::mutex> guard(notices.lock);
        auto it = notices.byCookie.find(cookie);
        return it == notices.byCookie.end() ? 0 : it->second;
    }

    Notices notices;
};

TEST_F(DeathTest, KilledServiceNotifiesEachLinkOnceOnABinderThread) {
    ndk::ScopedAIBinder_DeathRecipient first(AIBinder_DeathRecipient_new(recordDeath));
    ndk::ScopedAIBinder_DeathRecipient second(AIBinder_DeathRecipient_new(recordDeath));
    int a = 0, b = 0, c = 0;
    ABinderTesting_resetCounters();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), first.get(), &a), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), first.get(), &b), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), second.get(), &c), STATUS_OK);
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 3);

    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(notices.any.waitFor(3));
    EXPECT_EQ(noticesFor(&a), 1);
    EXPECT_EQ(noticesFor(&b), 1);
    EXPECT_EQ(noticesFor(&c), 1);
    {
        std::lock_guard<std::mutex> guard(notices.lock);
        for (std::thread::id id : notices.threads) EXPECT_NE(id, std::this_thread::get_id());
    }

    EXPECT_FALSE(AIBinder_isAlive(echo.get()));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_DEAD_OBJECT);
    EXPECT_EQ(call(echo.get(), kIdentity, nullptr), STATUS_DEAD_OBJECT);
    EXPECT_EQ(AIBinder_linkToDeath(echo.get(), first.get(), &a), STATUS_DEAD_OBJECT);
    EXPECT_EQ(AIBinder_unlinkToDeath(echo.get(), first.get(), &a), STATUS_DEAD_OBJECT);
    EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);
    // Nothing more arrives: still exactly once each (one more link on a live proxy would be
    // needed to wait on, and there is none; the counts above were taken after all three).
    EXPECT_EQ(notices.any.count(), 3);
}

TEST_F(DeathTest, CallInFlightFailsWithDeadObject) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ndk::ScopedFileDescriptor readEnd(pipeFds[0]);
    ndk::ScopedFileDescriptor writeEnd(pipeFds[1]);
    auto inFlight = std::async(std::launch::async, [&] {
        return call(echo.get(), kBlock, [&](AParcel* p) {
            return AParcel_writeParcelFileDescriptor(p, writeEnd.get());
        });
    });
    // The service has the call once it writes to the pipe.
    struct pollfd pfd = {readEnd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 20000), 1);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_EQ(inFlight.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(inFlight.get(), STATUS_DEAD_OBJECT);
}

TEST_F(DeathTest, UnlinkedAndDeletedRecipientsAreNotCalled) {
    ndk::ScopedAIBinder_DeathRecipient unlinked(AIBinder_DeathRecipient_new(recordDeath));
    AIBinder_DeathRecipient* deleted = AIBinder_DeathRecipient_new(recordDeath);
    ndk::ScopedAIBinder_DeathRecipient sentinel(AIBinder_DeathRecipient_new(recordDeath));
    int a = 0, b = 0, kept = 0, last = 0;
    int64_t liveBefore = ABinderTesting_liveDeathRecipientCount();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), unlinked.get(), &a), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), unlinked.get(), &kept), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), deleted, &b), STATUS_OK);
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), sentinel.get(), &last), STATUS_OK);

    EXPECT_EQ(AIBinder_unlinkToDeath(echo.get(), unlinked.get(), &a), STATUS_OK);
    EXPECT_EQ(AIBinder_unlinkToDeath(echo.get(), unlinked.get(), &a), STATUS_NAME_NOT_FOUND);
    AIBinder_DeathRecipient_delete(deleted);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), liveBefore - 1);

    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(notices.any.waitFor(2));
    // The sentinel was queued last on the single binder thread.
    ASSERT_EQ(noticesFor(&last), 1);
    EXPECT_EQ(noticesFor(&kept), 1);
    EXPECT_EQ(noticesFor(&a), 0);
    EXPECT_EQ(noticesFor(&b), 0);
}

// Deleting a recipient while its notice runs on another thread waits for the notice.
struct SlowNotice {
    Event entered;
    std::atomic<bool> deleteReturned{false};
    std::atomic<bool> deleteReturnedDuringNotice{false};
};
SlowNotice* gSlow = nullptr;

TEST_F(DeathTest, DeleteWaitsForANoticeRunningOnAnotherThread) {
    SlowNotice slow;
    gSlow = &slow;
    AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {
        gSlow->entered.signal();
        // Gives a delete that does not wait the time to return while we still run.
        for (int i = 0; i < 50 && !gSlow->deleteReturned.load(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        gSlow->deleteReturnedDuringNotice = gSlow->deleteReturned.load();
    });
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient, nullptr), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(slow.entered.waitFor(1));
    AIBinder_DeathRecipient_delete(recipient);
    slow.deleteReturned = true;
    EXPECT_FALSE(slow.deleteReturnedDuringNotice.load());
}

AIBinder_DeathRecipient* gSelfDeleting = nullptr;
Event* gSelfDeleted = nullptr;

TEST_F(DeathTest, RecipientDeletedFromItsOwnNoticeDoesNotDeadlock) {
    Event done;
    gSelfDeleted = &done;
    gSelfDeleting = AIBinder_DeathRecipient_new([](void*) {
        AIBinder_DeathRecipient_delete(gSelfDeleting);
        gSelfDeleted->signal();
    });
    int64_t live = ABinderTesting_liveDeathRecipientCount();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), gSelfDeleting, nullptr), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), live - 1);
}

TEST_F(DeathTest, DroppedProxyIsNotNotified) {
    ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(recordDeath));
    int cookie = 0;
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &cookie), STATUS_OK);
    echo = ndk::SpAIBinder();
    // A new lookup makes a new proxy (and connection); link the sentinel there.
    ndk::SpAIBinder again = waitForEcho(name);
    ASSERT_NE(again.get(), nullptr);
    int last = 0;
    ASSERT_EQ(AIBinder_linkToDeath(again.get(), recipient.get(), &last), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(notices.any.waitFor(1));
    EXPECT_EQ(noticesFor(&last), 1);
    EXPECT_EQ(noticesFor(&cookie), 0);
}

}  // namespace
