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
    std::map<void*, int> byCookie;
    std::map<void*, int> unlinkedByCookie;
    // Per cookie, whether onUnlinked came before its onBinderDied.
    std::map<void*, bool> unlinkedBeforeDied;
    std::vector<std::thread::id> threads;
    Event any;
};
// The running test's notices. A notice may still run on a binder thread after its test: it
// finds none then and records nothing, so each test's go with it. Guards the notices too.
std::mutex gNoticesLock;
Notices* gNotices = nullptr;
AIBinder* gEcho = nullptr;

void recordUnlinked(void* cookie) {
    std::lock_guard<std::mutex> guard(gNoticesLock);
    if (gNotices == nullptr) return;
    gNotices->unlinkedByCookie[cookie]++;
    if (gNotices->byCookie[cookie] == 0) gNotices->unlinkedBeforeDied[cookie] = true;
}

void signalAny() {
    std::lock_guard<std::mutex> guard(gNoticesLock);
    if (gNotices != nullptr) gNotices->any.signal();
}

// A recipient that records both its notices and the end of its links.
AIBinder_DeathRecipient* newRecordingRecipient();

void recordDeath(void* cookie) {
    std::lock_guard<std::mutex> guard(gNoticesLock);
    if (gNotices == nullptr) return;
    gNotices->byCookie[cookie]++;
    gNotices->threads.push_back(std::this_thread::get_id());
    gNotices->any.signal();
}

AIBinder_DeathRecipient* newRecordingRecipient() {
    AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(recordDeath);
    AIBinder_DeathRecipient_setOnUnlinked(recipient, recordUnlinked);
    return recipient;
}

class DeathTest : public EchoServiceTest {
  protected:
    DeathTest() {
        std::lock_guard<std::mutex> guard(gNoticesLock);
        gNotices = &notices;
    }
    ~DeathTest() override {
        std::lock_guard<std::mutex> guard(gNoticesLock);
        gNotices = nullptr;
    }

    void SetUp() override {
        // One binder thread: notices run in the order they were queued, so a notice linked
        // last tells us every earlier one has run.
        ABinderProcess_setThreadPoolMaxThreadCount(1);
        startEcho("zubo.test.IEcho/death");
    }

    int noticesFor(void* cookie) {
        std::lock_guard<std::mutex> guard(gNoticesLock);
        auto it = notices.byCookie.find(cookie);
        return it == notices.byCookie.end() ? 0 : it->second;
    }
    int unlinkedFor(void* cookie) {
        std::lock_guard<std::mutex> guard(gNoticesLock);
        auto it = notices.unlinkedByCookie.find(cookie);
        return it == notices.unlinkedByCookie.end() ? 0 : it->second;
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
        std::lock_guard<std::mutex> guard(gNoticesLock);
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

// Deleting a recipient while its notice runs on another thread does not wait for the notice, as
// on a device; the link ends (onUnlinked) only once the notice has returned, so a cookie freed in
// onUnlinked is never used after it is freed.
struct HeldNotice {
    Event entered;
    Event release;
    std::atomic<bool> returned{false};
    Event unlinked;
    std::atomic<bool> unlinkedBeforeReturn{false};
};
HeldNotice* gHeld = nullptr;

TEST_F(DeathTest, DeleteDoesNotWaitForARunningNoticeWhichEndsItsLinkAfterwards) {
    HeldNotice held;
    gHeld = &held;
    AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {
        gHeld->entered.signal();
        gHeld->release.waitFor(1);
        gHeld->returned = true;
    });
    AIBinder_DeathRecipient_setOnUnlinked(recipient, [](void*) {
        if (!gHeld->returned) gHeld->unlinkedBeforeReturn = true;
        gHeld->unlinked.signal();
    });
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient, nullptr), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(held.entered.waitFor(1));
    // Returns while the notice is still held.
    AIBinder_DeathRecipient_delete(recipient);
    EXPECT_EQ(held.unlinked.count(), 0);
    held.release.signal();
    ASSERT_TRUE(held.unlinked.waitFor(1));
    EXPECT_EQ(held.unlinked.count(), 1);
    EXPECT_FALSE(held.unlinkedBeforeReturn.load());
}

AIBinder_DeathRecipient* gSelfDeleting = nullptr;
Event* gSelfDeleted = nullptr;

TEST_F(DeathTest, RecipientDeletedFromItsOwnNoticeStillEndsItsLinkOnce) {
    Event done;
    gSelfDeleted = &done;
    gSelfDeleting = AIBinder_DeathRecipient_new([](void* cookie) {
        recordDeath(cookie);
        AIBinder_DeathRecipient_delete(gSelfDeleting);
        gSelfDeleted->signal();
    });
    AIBinder_DeathRecipient_setOnUnlinked(gSelfDeleting, recordUnlinked);
    int64_t live = ABinderTesting_liveDeathRecipientCount();
    int cookie = 0;
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), gSelfDeleting, &cookie), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), live - 1);
    ASSERT_TRUE(eventually([&] { return unlinkedFor(&cookie) == 1; }));
    std::lock_guard<std::mutex> guard(gNoticesLock);
    EXPECT_FALSE(notices.unlinkedBeforeDied[&cookie]);
}

TEST_F(DeathTest, DroppedProxyIsNotNotifiedAndEndsItsLinks) {
    ndk::ScopedAIBinder_DeathRecipient recipient(newRecordingRecipient());
    int cookie = 0;
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &cookie), STATUS_OK);
    echo = ndk::SpAIBinder();
    EXPECT_EQ(unlinkedFor(&cookie), 1);
    // A new lookup makes a new proxy (and connection); link the sentinel there.
    ndk::SpAIBinder again = waitForEcho(name);
    ASSERT_NE(again.get(), nullptr);
    int last = 0;
    ASSERT_EQ(AIBinder_linkToDeath(again.get(), recipient.get(), &last), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(notices.any.waitFor(1));
    EXPECT_EQ(noticesFor(&last), 1);
    EXPECT_EQ(noticesFor(&cookie), 0);
    EXPECT_EQ(unlinkedFor(&cookie), 1);
}

// As on a device: a proxy stays alive until a call fails or its death is delivered, and a link
// made after the service died but before any notice went out succeeds and is notified; only
// once the notices went out is a new link refused (and ended at once).
TEST_F(DeathTest, LivenessAndLateLinksFollowTheDelivery) {
    ndk::ScopedAIBinder_DeathRecipient recipient(newRecordingRecipient());
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    // Nobody is linked: nothing tells the proxy until a call finds the service gone.
    EXPECT_TRUE(AIBinder_isAlive(echo.get()));
    ASSERT_TRUE(eventually([&] { return AIBinder_ping(echo.get()) == STATUS_DEAD_OBJECT; }));
    EXPECT_FALSE(AIBinder_isAlive(echo.get()));

    int late = 0;
    EXPECT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &late), STATUS_OK);
    ASSERT_TRUE(notices.any.waitFor(1));
    EXPECT_EQ(noticesFor(&late), 1);

    int refused = 0;
    EXPECT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &refused), STATUS_DEAD_OBJECT);
    EXPECT_EQ(unlinkedFor(&refused), 1);
    EXPECT_EQ(noticesFor(&refused), 0);
    EXPECT_TRUE(eventually([&] { return unlinkedFor(&late) == 1; }));
}

TEST_F(DeathTest, LinkedProxyTurnsNotAliveWhenItsDeathIsDelivered) {
    ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void* cookie) {
        // Delivery has begun: the proxy already reads as dead inside the notice.
        static_cast<std::atomic<int>*>(cookie)->store(AIBinder_isAlive(gEcho) ? 1 : 2);
        signalAny();
    }));
    std::atomic<int> seen{0};
    gEcho = echo.get();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &seen), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(notices.any.waitFor(1));
    EXPECT_EQ(seen.load(), 2);
    EXPECT_FALSE(AIBinder_isAlive(echo.get()));
}

// Each link ends exactly once, whichever way: onUnlinked is called once with its cookie, and, for
// a death, after onBinderDied. A sentinel linked last on the same proxy is notified last (one
// binder thread, links delivered in order), so once it is, everything before it has happened.
struct EndCase {
    const char* name;
    // Links `cookie` with the recipient to proxy (or fails to) and ends the link some way before
    // the service is killed: -1 on a setup failure, 1 if it deleted the recipient, else 0.
    int (*end)(AIBinder* proxy, AIBinder_DeathRecipient* recipient, void* cookie);
    int notices;  // expected onBinderDied calls for the cookie

    friend void PrintTo(const EndCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class LinkEndTest : public DeathTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LinkEndTest, OnUnlinkedOncePerLink) {
    const EndCase& c = GetParam();
    ndk::ScopedAIBinder_DeathRecipient recipient(newRecordingRecipient());
    ndk::ScopedAIBinder_DeathRecipient sentinel(AIBinder_DeathRecipient_new(recordDeath));
    int cookie = 0, last = 0;
    const int ended = c.end(echo.get(), recipient.get(), &cookie);
    ASSERT_GE(ended, 0);
    if (ended == 1) (void)recipient.release();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), sentinel.get(), &last), STATUS_OK);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_TRUE(eventually([&] { return noticesFor(&last) == 1; }));
    EXPECT_EQ(noticesFor(&cookie), c.notices);
    EXPECT_EQ(unlinkedFor(&cookie), 1);
    std::lock_guard<std::mutex> guard(gNoticesLock);
    EXPECT_EQ(notices.unlinkedBeforeDied[&cookie], c.notices == 0);
}

INSTANTIATE_TEST_SUITE_P(
        Ways, LinkEndTest,
        ::testing::Values(EndCase{"Unlinked",
                                  [](AIBinder* proxy, AIBinder_DeathRecipient* r, void* cookie) {
                                      if (AIBinder_linkToDeath(proxy, r, cookie) != STATUS_OK)
                                          return -1;
                                      return AIBinder_unlinkToDeath(proxy, r, cookie) == STATUS_OK
                                                     ? 0
                                                     : -1;
                                  },
                                  0},
                          EndCase{"Delivered",
                                  [](AIBinder* proxy, AIBinder_DeathRecipient* r, void* cookie) {
                                      return AIBinder_linkToDeath(proxy, r, cookie) == STATUS_OK
                                                     ? 0
                                                     : -1;
                                  },
                                  1},
                          EndCase{"RecipientDeleted",
                                  [](AIBinder* proxy, AIBinder_DeathRecipient* r, void* cookie) {
                                      if (AIBinder_linkToDeath(proxy, r, cookie) != STATUS_OK)
                                          return -1;
                                      AIBinder_DeathRecipient_delete(r);
                                      return 1;
                                  },
                                  0},
                          EndCase{"LocalBinderRefused",
                                  [](AIBinder*, AIBinder_DeathRecipient* r, void* cookie) {
                                      static CallbackState state;
                                      ndk::SpAIBinder local = newCallback(&state);
                                      return AIBinder_linkToDeath(local.get(), r, cookie) ==
                                                             STATUS_INVALID_OPERATION
                                                     ? 0
                                                     : -1;
                                  },
                                  0}),
        [](const auto& info) { return std::string(info.param.name); });

}  // namespace
