// The process-wide connector. Every test runs in a process of its own, so each starts with no
// connector.
#include <atomic>
#include <thread>

#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

class SingletonTest : public ConnectorTestBase {};

TEST_F(SingletonTest, ConcurrentFirstCallsBuildOneConnector) {
    // The baseline of 0 makes the final count of 1 mean one connector in all; a second one left
    // alive would make it 2.
    ASSERT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Sized before any thread starts, so each thread writes only its own element and needs no
    // lock; the joins make the writes visible to the checks.
    std::vector<CameraProviderConnector*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready++;
            // Holds each thread until all 8 have started, so that their calls are likely to
            // overlap; otherwise the first could finish before the last began.
            while (ready < kThreads) {
            }
            seen[i] = CameraProviderConnector::getCameraProviderConnector();
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto* connector : seen) {
        EXPECT_NE(connector, nullptr);
        EXPECT_EQ(connector, seen[0]);
    }
    EXPECT_EQ(CameraProviderConnector::getCameraProviderConnector(), seen[0]);
    // Each connector makes one death recipient.
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);
}

TEST_F(SingletonTest, ReturnsAtOnceWithoutAProvider) {
    CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();
    EXPECT_NE(connector, nullptr);
    EXPECT_FALSE(connector->hasSetCallback());
    // Getting the connector must not start a lookup, which could wait for a provider that is not
    // running.
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SingletonTest, ForwardsEveryOperation) {
    startProvider();
    CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();
    connector->connectZuboCameraProvider();
    EXPECT_EQ(messages(), (std::vector<std::string>{kConnect, kConnectSucceeded}));

    RecordingCallback host;
    connector->setCallbackToKmx(&host);
    EXPECT_TRUE(connector->hasSetCallback());
    // A null pointer reaches the connector as null: the earlier callback stays.
    connector->setCallbackToKmx(nullptr);

    int fd = memfdWith("carried");
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    connector->submitToKmx("callback", bytes("hello"), {fd}, out, outFds);
    const auto calls = host.callsOf("fromService");
    // Both calls must be recorded by the time submitToKmx returns, as nothing waits for them here.
    // They also show that the null pointer left host in place.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].data, bytes("hello"));
    EXPECT_EQ(calls[0].fdContents, std::vector<std::string>{"carried"});
    close(fd);

    stopProvider();
    // hasSetCallback is read right after this wait, so the connector must have dropped the
    // callback before the notice is recorded.
    EXPECT_TRUE(host.waitForCalls(kServiceDied, 1));
    EXPECT_FALSE(connector->hasSetCallback());
}

}  // namespace
}  // namespace zubo::test
