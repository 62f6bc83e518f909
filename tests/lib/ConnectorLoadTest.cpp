// Several host threads submitting while the provider is killed and restarted.
#include <atomic>
#include <thread>

#include "ConnectorTestBase.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

class ConnectorLoadTest : public ConnectorTestBase {};

TEST_F(ConnectorLoadTest, SubmittersSurviveRepeatedDeathsWithoutLeaks) {
    constexpr int kThreads = 4;
    constexpr int kRestarts = 3;
    Connector connector(nullptr);
    // One connection and death first, so the count leaves out what the binder runtime keeps
    // for the life of the process.
    startProvider();
    connector.connectZuboCameraProvider();
    stopProvider();
    ASSERT_TRUE(waitForMessage(kDied));
    log.clear();
    const int descriptorsBefore = openDescriptorCount();

    startProvider();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&, t] {
            const std::string payload = "thread " + std::to_string(t);
            while (!stop) {
                int fd = memfdWith(payload);
                std::vector<uint8_t> out;
                std::vector<int32_t> outFds;
                connector.submitToKmx("echo", bytes(payload), {fd}, out, outFds);
                close(fd);
                // A request that overlaps a death may fail; one that is answered is whole.
                if (!out.empty()) {
                    EXPECT_EQ(text(out), payload);
                    ASSERT_EQ(outFds.size(), 1u);
                    EXPECT_EQ(contentsOf(outFds[0]), payload);
                    answered++;
                }
                for (int copy : outFds) close(copy);
            }
        });
    }
    for (int round = 0; round < kRestarts; ++round) {
        const int target = answered + 20;
        ASSERT_TRUE(waitUntil([&] { return answered >= target; }));
        stopProvider();
        ASSERT_TRUE(waitForMessage(kDied, round + 1));
        startProvider();
    }
    const int target = answered + 20;
    EXPECT_TRUE(waitUntil([&] { return answered >= target; }));
    stop = true;
    for (auto& thread : submitters) thread.join();

    // Once the provider is gone and its death handled, every descriptor the traffic used is
    // closed again. The runtime may still have been closing the warm-up connection when the
    // baseline was read, so the count may also end lower.
    stopProvider();
    ASSERT_TRUE(waitForMessage(kDied, kRestarts + 1));
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= descriptorsBefore; }))
            << openDescriptorCount() << " open, " << descriptorsBefore << " before";
}

}  // namespace
}  // namespace zubo::test
