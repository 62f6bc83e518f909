// Peers that push the transport to its bounds: a flood of calls the service cannot run yet, a
// parcel refused for its descriptors, a service at its descriptor limit. Each is survived with
// nothing leaked and the connection still usable.
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "EchoServiceTest.h"
#include "FreshProcess.h"
#include "LogCapture.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// Calls that arrive while this process cannot run them yet (its pool is not started) wait, but
// only so many: by count, and by the bytes they hold in its transaction buffer. The rest are
// refused as they arrive; the ones that waited all run once the pool starts.
struct FloodCase {
    const char* name;
    int calls;
    int payloadBytes;
    const char* refusal;  // why the runtime refuses the rest
    int atMostWaiting;    // the bound on those that wait
    bool boundReached;    // exactly that many wait

    friend void PrintTo(const FloodCase& c, std::ostream* os) {
        *os << c.name;
    }
};

void floodThenStartThePool(const FloodCase& c) {
    zubo::testing::LogCapture log;
    static CallbackState state;
    ndk::SpAIBinder callback = newCallback(&state);
    // This process's pool is not started yet: the service's oneway calls to callback wait.
    const pid_t pid = ServiceLauncher::instance().launch("echoService", {"zubo.test.IEcho/flood"});
    ASSERT_GT(pid, 0);
    ndk::SpAIBinder service = waitForEcho("zubo.test.IEcho/flood");
    ASSERT_NE(service.get(), nullptr);
    int32_t sent = 0;
    ASSERT_EQ(call(
                      service.get(), kFlood,
                      [&](AParcel* p) {
                          binder_status_t s = AParcel_writeStrongBinder(p, callback.get());
                          if (s == STATUS_OK) s = AParcel_writeInt32(p, c.calls);
                          return s == STATUS_OK ? AParcel_writeInt32(p, c.payloadBytes) : s;
                      },
                      [&](const AParcel* p) { return AParcel_readInt32(p, &sent); }),
              STATUS_OK);
    ASSERT_EQ(sent, c.calls);
    auto refused = [&](transaction_code_t code) {
        const std::string prefix = "refusing transaction " + std::to_string(code) + " from";
        int n = 0;
        for (const auto& line : log.lines("binder_ndk")) {
            n += line.message.rfind(prefix, 0) == 0 &&
                 line.message.find(c.refusal) != std::string::npos;
        }
        return n;
    };
    // The flood ends with one more call, of another code, that is refused as well: once it is,
    // every call before it has arrived, waiting or refused.
    ASSERT_TRUE(eventually([&] { return refused(kCallbackPing) == 1; }));
    const int waiting = c.calls - refused(kCallbackCount);
    EXPECT_LE(waiting, c.atMostWaiting);
    if (c.boundReached) {
        EXPECT_EQ(waiting, c.atMostWaiting);
    }
    EXPECT_GT(waiting, 0);
    EXPECT_LT(waiting, c.calls);

    ABinderProcess_setThreadPoolMaxThreadCount(1);
    ABinderProcess_startThreadPool();
    EXPECT_TRUE(eventually([&] { return state.counted.load() == waiting; }))
            << state.counted.load() << " ran, " << waiting << " waited";
    // The connection is as good as new.
    EXPECT_EQ(AIBinder_ping(service.get()), STATUS_OK);
    ServiceLauncher::instance().kill(pid);
}

class QueuedCallsTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(QueuedCallsTest, CallsWaitingForAThreadAreBounded) {
    runWherePoolNotStarted([] { floodThenStartThePool(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(
        Floods, QueuedCallsTest,
        ::testing::Values(FloodCase{"ManySmallCalls", 1100, 0, "too many calls wait for a thread",
                                    1024, true},
                          // 64 KiB each: a 1 MiB transaction buffer holds fewer than 16.
                          FloodCase{"FewLargeCalls", 24, 64 * 1024,
                                    "no room in our transaction buffer", 16, false}),
        [](const auto& info) { return std::string(info.param.name); });

class TransportFaultTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("zubo.test.IEcho/faults");
    }
};

// A parcel carries at most 253 descriptors. One with more is refused before anything in it is
// exported: the binder in it gains no reference for the peer. One at the limit goes through,
// and the service closes every descriptor it got once the parcel is gone.
struct DescriptorCount {
    const char* name;
    int fds;
    binder_status_t status;

    friend void PrintTo(const DescriptorCount& c, std::ostream* os) {
        *os << c.name;
    }
};

class DescriptorLimitTest : public TransportFaultTest,
                            public ::testing::WithParamInterface<DescriptorCount> {};

TEST_P(DescriptorLimitTest, ParcelOverTheLimitIsRefusedAndExportsNoBinder) {
    const DescriptorCount& c = GetParam();
    static CallbackState state;
    ndk::SpAIBinder local = newCallback(&state);
    const int32_t references = AIBinder_debugGetRefCount(local.get());
    const int serviceFds = serviceFdCount();
    ASSERT_GT(serviceFds, 0);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    binder_status_t status = call(echo.get(), kHold, [&](AParcel* p) {
        binder_status_t s = AParcel_writeStrongBinder(p, local.get());
        for (int i = 0; i < c.fds && s == STATUS_OK; i++) {
            s = AParcel_writeParcelFileDescriptor(p, devNull);
        }
        return s;
    });
    close(devNull);
    EXPECT_EQ(status, c.status);
    if (status == STATUS_OK) {
        EXPECT_GT(AIBinder_debugGetRefCount(local.get()), references);
        ASSERT_EQ(call(echo.get(), kDrop, nullptr), STATUS_OK);
        EXPECT_TRUE(
                eventually([&] { return AIBinder_debugGetRefCount(local.get()) == references; }));
    }
    EXPECT_EQ(AIBinder_debugGetRefCount(local.get()), references);
    EXPECT_TRUE(serviceFdCountReturnsTo(serviceFds));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Counts, DescriptorLimitTest,
                         ::testing::Values(DescriptorCount{"AtTheLimit", 253, STATUS_OK},
                                           DescriptorCount{"OverTheLimit", 254,
                                                           STATUS_FAILED_TRANSACTION}),
                         [](const ::testing::TestParamInfo<DescriptorCount>& info) {
                             return info.param.name;
                         });

// A service that cannot take a transaction's descriptors (at its descriptor limit) fails that
// one transaction, as a device's driver does; the connection stays, and no death is reported.
TEST_F(TransportFaultTest, ReceiverAtItsDescriptorLimitFailsOnlyThatTransaction) {
    std::atomic<int> notices{0};
    ndk::ScopedAIBinder_DeathRecipient recipient = newCountingRecipient();
    ASSERT_EQ(AIBinder_linkToDeath(echo.get(), recipient.get(), &notices), STATUS_OK);
    ASSERT_EQ(call(echo.get(), kLimitFds, [](AParcel* p) { return AParcel_writeInt32(p, 2); }),
              STATUS_OK);

    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    int32_t answer = 0;
    binder_status_t status = call(
            echo.get(), kIncrement,
            [&](AParcel* p) {
                binder_status_t s = AParcel_writeInt32(p, 1);
                if (s == STATUS_OK) s = AParcel_writeString(p, "", 0);
                for (int i = 0; i < 8 && s == STATUS_OK; i++) {
                    s = AParcel_writeParcelFileDescriptor(p, devNull);
                }
                return s;
            },
            [&](const AParcel* p) { return AParcel_readInt32(p, &answer); });
    close(devNull);
    EXPECT_EQ(status, STATUS_FAILED_TRANSACTION);

    ASSERT_EQ(call(echo.get(), kLimitFds, [](AParcel* p) { return AParcel_writeInt32(p, -1); }),
              STATUS_OK);
    EXPECT_EQ(call(
                      echo.get(), kIncrement,
                      [](AParcel* p) {
                          binder_status_t s = AParcel_writeInt32(p, 41);
                          return s == STATUS_OK ? AParcel_writeString(p, "", 0) : s;
                      },
                      [&](const AParcel* p) { return AParcel_readInt32(p, &answer); }),
              STATUS_OK);
    EXPECT_EQ(answer, 42);
    EXPECT_THAT(serviceErrors(), ::testing::HasSubstr("could not take its descriptors"));
    EXPECT_TRUE(AIBinder_isAlive(echo.get()));
    EXPECT_EQ(notices.load(), 0);

    // The link still holds: the real death is reported.
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    EXPECT_TRUE(eventually([&] { return notices.load() == 1; }));
}

// A service that stops reading cannot block its client's writers forever: a write that makes no
// progress within the stall time-out gives the peer up as dead, as a device fails instead of
// blocking. Calls fail with STATUS_DEAD_OBJECT, death notices run, nothing stays open.
TEST(StalledPeerTest, PeerThatStopsReadingIsGivenUpOnAfterTheStallTimeOut) {
    ABinderProcess_startThreadPool();
    EXPECT_EQ(AServiceManager_checkService("never-published"), nullptr);  // opens the folder
    const int baseline = openFdCount();
    const std::string name = "stalled-service";
    const std::string path = entryPath(ServiceLauncher::registryDir(), name);
    int listener = listenRaw(path, 4);
    ASSERT_GE(listener, 0);
    int accepted = -1;
    ndk::SpAIBinder proxy = lookUpRawService(listener, name, &accepted);
    ASSERT_GE(accepted, 0);
    ASSERT_NE(proxy.get(), nullptr);
    ASSERT_TRUE(associateRawService(proxy.get(), accepted, echoClass()));
    std::atomic<int> notices{0};
    ndk::ScopedAIBinder_DeathRecipient recipient = newCountingRecipient();
    ASSERT_EQ(AIBinder_linkToDeath(proxy.get(), recipient.get(), &notices), STATUS_OK);

    // The fake service never reads: more than its socket buffers hold stays unwritten.
    ABinderTesting_setStallTimeoutMs(300);
    const std::vector<uint8_t> payload(900 * 1024, 0x5a);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(call(proxy.get(), FIRST_CALL_TRANSACTION,
                   [&](AParcel* p) { return ndk::AParcel_writeVector(p, payload); }),
              STATUS_DEAD_OBJECT);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_TRUE(eventually([&] { return notices.load() == 1; }));
    EXPECT_EQ(AIBinder_ping(proxy.get()), STATUS_DEAD_OBJECT);

    proxy = ndk::SpAIBinder();
    close(accepted);
    close(listener);
    unlink(path.c_str());
    EXPECT_TRUE(eventually([&] { return openFdCount() <= baseline; })) << openFdCount();
}

}  // namespace
