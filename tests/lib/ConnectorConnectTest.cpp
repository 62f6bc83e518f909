// Connecting on demand, and what a death of the provider does.
#include <android/binder_manager.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ConnectorTestBase.h"
#include "FakeProvider.h"
#include "FreshDeathTest.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

class ConnectorConnectTest : public ConnectorTestBase {};

TEST_F(ConnectorConnectTest, ConstructionContactsNothing) {
    Connector connector(nullptr);
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);
    EXPECT_FALSE(connector.hasSetCallback());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ConnectorConnectTest, ConnectingWhenConnectedLogsNothingAndLooksNothingUp) {
    startProvider();
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    EXPECT_EQ(messages(), (std::vector<std::string>{kConnect, kConnectSucceeded}));
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 1);

    log.clear();
    connector.connectZuboCameraProvider();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 1);
}

TEST_F(ConnectorConnectTest, LookupBlocksUntilPublished) {
    Connector connector(nullptr);
    std::atomic<bool> done{false};
    std::thread connecting([&] {
        connector.connectZuboCameraProvider();
        done = true;
    });
    ASSERT_TRUE(waitUntil([] { return ABinderTesting_waitForServiceCallCount() == 1; }));
    EXPECT_FALSE(done);
    startProvider();
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    connecting.join();
    EXPECT_EQ(messages(), (std::vector<std::string>{kConnect, kConnectSucceeded}));
}

TEST_F(ConnectorConnectTest, ConcurrentConnectsMakeOneLookup) {
    Connector connector(nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { connector.connectZuboCameraProvider(); });
    }
    // One thread is in the lookup, holding the lock; the others queue behind it.
    ASSERT_TRUE(waitUntil([] { return ABinderTesting_waitForServiceCallCount() == 1; }));
    startProvider();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{kConnect, kConnectSucceeded}));
}

TEST_F(ConnectorConnectTest, WrongInterfaceFailsOnEveryAttempt) {
    startProvider(Service::wrongInterface);
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    connector.connectZuboCameraProvider();
    const std::string debug = std::to_string(ANDROID_LOG_DEBUG) + ":";
    const std::string error = std::to_string(ANDROID_LOG_ERROR) + ":";
    const std::string why = error + connectWhy(kWhyWrongInterface);
    EXPECT_EQ(lines(), (std::vector<std::string>{debug + kConnect, error + kConnectFailed, why,
                                                 debug + kConnect, error + kConnectFailed, why}));
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 2);
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 0);
}

// A provider served from the host's own process is the local object, which cannot be linked to
// (STATUS_INVALID_OPERATION): the connector keeps it all the same, and looks nothing up again.
// In a process of its own: a service published here stays published.
TEST_F(ConnectorConnectTest, ProviderInThisProcessIsKeptThoughItCannotBeLinkedTo) {
    zubo::testing::runInAFreshProcess([this] {
        auto local = ndk::SharedRefBase::make<FakeProvider>();
        ASSERT_EQ(AServiceManager_addService(local->asBinder().get(), FakeProvider::kInstance),
                  EX_NONE);
        Connector connector(nullptr);
        EXPECT_EQ(submitText(connector, "echo", "one"), "one");
        EXPECT_EQ(submitText(connector, "echo", "two"), "two");
        EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, kConnect, kConnectSucceeded,
                                                        kSubmitX, kSubmitE, kSubmitX}));
        EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);
        EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 1);
        // Served here: registrations, then requests, this one included.
        EXPECT_EQ(submitText(connector, "stats"), "0 3");
    });
}

// One binder thread: death notices run one after another in the order they were queued, so
// the notice of a later death proves that every earlier one has been handled.
class ConnectorDeathTest : public ConnectorTestBase {
  protected:
    void SetUp() override {
        ABinderProcess_setThreadPoolMaxThreadCount(1);
        ConnectorTestBase::SetUp();
    }
};

TEST_F(ConnectorDeathTest, HostIsToldOnceAfterStateIsCleared) {
    Connector* connector = nullptr;
    std::vector<std::string> logAtNotice;
    bool registeredAtNotice = true;
    RecordingCallback host([&](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                               std::vector<int32_t>&) {
        if (call.command == kServiceDied) {
            logAtNotice = messages();
            registeredAtNotice = connector->hasSetCallback();
        }
    });
    startProvider();
    Connector instance(&host);
    connector = &instance;
    instance.setCallbackToKmx(&host);
    ASSERT_TRUE(instance.hasSetCallback());
    log.clear();

    stopProvider();
    ASSERT_TRUE(host.waitForCalls(kServiceDied, 1));
    const auto notices = host.callsOf(kServiceDied);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].data.empty());
    EXPECT_TRUE(notices[0].fds.empty());
    EXPECT_FALSE(registeredAtNotice);
    ASSERT_FALSE(logAtNotice.empty());
    EXPECT_EQ(logAtNotice.front(), kDied);
    EXPECT_EQ(ABinderTesting_unlinkToDeathCallCount(), 1);
    // Nothing reconnects by itself.
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);

    // A later reconnection brings no second notice for the old service: by the time the new
    // service's death is announced, one would have been handled.
    startProvider();
    instance.connectZuboCameraProvider();
    stopProvider();
    ASSERT_TRUE(host.waitForCalls(kServiceDied, 2));
    EXPECT_EQ(host.callsOf(kServiceDied).size(), 2u);
}

TEST_F(ConnectorDeathTest, WithoutHostCallbackOnlyTheStateIsCleared) {
    startProvider();
    Connector connector(nullptr);
    connector.setCallbackToKmx(nullptr);
    ASSERT_TRUE(connector.hasSetCallback());
    log.clear();
    stopProvider();
    ASSERT_TRUE(waitForMessage(kDied));
    EXPECT_TRUE(waitUntil([&] { return !connector.hasSetCallback(); }));
    EXPECT_EQ(messages(), (std::vector<std::string>{kDied}));
}

TEST_F(ConnectorDeathTest, HandlingWithoutProxySkipsUnlinkButStillTellsHost) {
    RecordingCallback host;
    Connector connector(&host);
    connector.cameraProviderDied();
    EXPECT_EQ(ABinderTesting_unlinkToDeathCallCount(), 0);
    EXPECT_FALSE(connector.hasSetCallback());
    EXPECT_EQ(host.callsOf(kServiceDied).size(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{kDied}));
}

TEST_F(ConnectorDeathTest, FlagStaysFalseAfterASubmissionReconnects) {
    startProvider();
    Connector connector(nullptr);
    connector.setCallbackToKmx(nullptr);
    ASSERT_TRUE(connector.hasSetCallback());
    stopProvider();
    ASSERT_TRUE(waitUntil([&] { return !connector.hasSetCallback(); }));

    startProvider();
    EXPECT_EQ(submitText(connector, "echo", "again"), "again");
    EXPECT_FALSE(connector.hasSetCallback());
    connector.setCallbackToKmx(nullptr);
    EXPECT_TRUE(connector.hasSetCallback());
}

// The host calls back into the connector from inside the death notice: the lock is not held
// there, so the call waits only for the provider to come back.
struct ReentryCase {
    const char* name;
    bool submit;  // else register

    friend void PrintTo(const ReentryCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class ConnectorDeathReentryTest : public ConnectorDeathTest,
                                  public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(ConnectorDeathReentryTest, CallFromNoticeReconnectsWhenProviderReturns) {
    Connector* connector = nullptr;
    std::atomic<bool> done{false};
    std::string echoed;
    int attempts = 0;
    RecordingCallback host([&](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                               std::vector<int32_t>&) {
        if (call.command != kServiceDied) return;
        // A lookup that races with the old provider's exit can reach it while it is going (on
        // a device too: the service manager learns of the death on its own binder thread); the
        // call then fails once and, as a host would, the handler tries again. It must not hang,
        // and it must get through once the provider is back.
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        do {
            ++attempts;
            if (GetParam().submit) {
                echoed = submitText(*connector, "echo", "from notice");
            } else {
                connector->setCallbackToKmx(nullptr);
            }
        } while (!(GetParam().submit ? echoed == "from notice" : connector->hasSetCallback()) &&
                 std::chrono::steady_clock::now() < end);
        done = true;
    });
    startProvider();
    Connector instance(&host);
    connector = &instance;
    instance.setCallbackToKmx(&host);
    ASSERT_TRUE(instance.hasSetCallback());

    stopProvider();
    // The notice's call is now blocked in the lookup.
    ASSERT_TRUE(waitUntil([] { return ABinderTesting_waitForServiceCallCount() == 2; }));
    EXPECT_FALSE(done);
    startProvider();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    if (GetParam().submit) {
        EXPECT_EQ(echoed, "from notice");
        EXPECT_FALSE(instance.hasSetCallback());
    } else {
        EXPECT_TRUE(instance.hasSetCallback());
    }
    if (attempts > 1) {
        std::fprintf(stderr, "note: the call from the notice needed %d attempts:\n", attempts);
        for (const auto& line : messages()) std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Reentry, ConnectorDeathReentryTest,
                         ::testing::Values(ReentryCase{"submit", true},
                                           ReentryCase{"register", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectorDeathTest, DestructionWhileConnectedNeitherUnlinksNorTellsHost) {
    RecordingCallback host;
    startProvider();
    auto connector = std::make_unique<Connector>(&host);
    connector->setCallbackToKmx(&host);
    ASSERT_TRUE(connector->hasSetCallback());
    log.clear();
    // A recipient of the test's own, linked after the connector's link to the same proxy: its
    // notice comes after any the connector would still get.
    ndk::SpAIBinder proxy(AServiceManager_checkService(kZuboCameraProviderInstance));
    ASSERT_NE(proxy.get(), nullptr);
    std::atomic<bool> sentinel{false};
    ndk::ScopedAIBinder_DeathRecipient own(AIBinder_DeathRecipient_new(
            [](void* cookie) { static_cast<std::atomic<bool>*>(cookie)->store(true); }));
    ASSERT_EQ(AIBinder_linkToDeath(proxy.get(), own.get(), &sentinel), STATUS_OK);
    ABinderTesting_resetCounters();

    connector.reset();
    EXPECT_EQ(ABinderTesting_unlinkToDeathCallCount(), 0);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);  // the test's own
    EXPECT_TRUE(messages().empty());
    // The connector's link is gone with it: the provider's death tells nobody.
    stopProvider();
    ASSERT_TRUE(waitUntil([&] { return sentinel.load(); }));
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(messages().empty());
}

// A device's service manager may hand a lookup made from inside the death notice the service
// that just died. The host's call from the notice then fails once (the connector cannot link to
// a service whose death was delivered, so it keeps no proxy), and the next call finds the
// restarted service.
TEST_F(ConnectorDeathTest, ReconnectFromTheNoticeMetByTheDeadServiceFailsOnceThenRecovers) {
    Connector* connector = nullptr;
    std::string fromNotice = "unset";
    RecordingCallback host([&](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                               std::vector<int32_t>&) {
        if (call.command == kServiceDied) fromNotice = submitText(*connector, "echo", "x");
    });
    startProvider();
    Connector instance(&host);
    connector = &instance;
    instance.setCallbackToKmx(&host);
    ASSERT_TRUE(instance.hasSetCallback());
    ABinderTesting_handOutStaleServiceOnce(kZuboCameraProviderInstance);
    log.clear();

    stopProvider();
    ASSERT_TRUE(host.waitForCalls(kServiceDied, 1));
    ASSERT_TRUE(waitForMessage(kSubmitX));
    EXPECT_EQ(fromNotice, "");
    const std::string debug = std::to_string(ANDROID_LOG_DEBUG) + ":";
    const std::string error = std::to_string(ANDROID_LOG_ERROR) + ":";
    EXPECT_EQ(lines(),
              (std::vector<std::string>{error + kDied, debug + kSubmitE,
                                        debug + kConnect, error + kConnectFailed,
                                        error + connectWhy(kWhyDiedBeforeLink),
                                        error + "submit to kmx aidl failed " + pointerText(nullptr),
                                        error + submitWhy(notConnected(kWhyDiedBeforeLink)),
                                        debug + kSubmitX}));

    startProvider();
    EXPECT_EQ(submitText(instance, "echo", "back"), "back");
}

}  // namespace
}  // namespace zubo::test
