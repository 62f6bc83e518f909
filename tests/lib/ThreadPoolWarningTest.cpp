// A host that never starts a binder thread pool is told so, once per process, at its first
// connect or registration: without a thread that serves binder, no callback and no death notice
// can reach it. Each case runs in a process of its own whose pool has not started (the warning
// is once per process, and a started pool stays started).
#include <android/binder_process.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FreshDeathTest.h"
#include "LogCapture.h"
#include "RecordingCallback.h"
#include "TestSupport.h"
#include "connector/CameraProviderConnectorAidl.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

constexpr const char* kTag = "RQS-CamProConn";
const std::string kNoPool =
        "no binder thread pool started (ABinderProcess_startThreadPool): unless a thread of this "
        "process joins the pool (ABinderProcess_joinThreadPool), no callback of the provider and "
        "no notice of its death can arrive, and after it dies every request and registration "
        "fails without reconnecting";

// The warning lines of the library's tag.
std::vector<std::string> warnings(const zubo::testing::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines(kTag)) {
        if (line.priority == ANDROID_LOG_WARN) out.push_back(line.message);
    }
    return out;
}

// Runs body with a provider up, in a process of this program's whose pool has not started.
template <typename Body>
void withProviderInAFreshProcess(Body body) {
    zubo::testing::runInAFreshProcess([&] {
        ASSERT_FALSE(ABinderProcess_isThreadPoolStarted());
        const pid_t provider = startService(Service::fakeProvider);
        ASSERT_GT(provider, 0);
        body();
        killService(provider);
    });
}

TEST(ThreadPoolWarningTest, OnceAtTheFirstConnectOfAProcessWithoutAPool) {
    withProviderInAFreshProcess([] {
        zubo::testing::LogCapture log;
        Connector connector(nullptr);
        connector.connectZuboCameraProvider();
        const std::vector<std::string> first = log.messages(kTag);
        ASSERT_FALSE(first.empty());
        // Before the lookup, so that a host stuck in it has already been told.
        EXPECT_EQ(first.front(), kNoPool);
        EXPECT_EQ(warnings(log), std::vector<std::string>{kNoPool});

        // Not again: neither for the registration, nor for another connector.
        connector.setCallbackToKmx(nullptr);
        EXPECT_TRUE(connector.hasSetCallback());
        Connector other(nullptr);
        other.connectZuboCameraProvider();
        EXPECT_EQ(warnings(log), std::vector<std::string>{kNoPool});
    });
}

// With a pool started, neither the connect nor the registration warns.
TEST(ThreadPoolWarningTest, NoneOnceThePoolIsStarted) {
    withProviderInAFreshProcess([] {
        ABinderProcess_startThreadPool();
        zubo::testing::LogCapture log;
        Connector connector(nullptr);
        connector.connectZuboCameraProvider();
        connector.setCallbackToKmx(nullptr);
        EXPECT_TRUE(connector.hasSetCallback());
        EXPECT_TRUE(warnings(log).empty());
    });
}

// A host that serves binder only from a thread of its own that joined the pool: the platform does
// not count that as a started pool, so the line comes, and it is true: callbacks do arrive.
TEST(ThreadPoolWarningTest, AJoinedThreadServesAsTheLineSays) {
    withProviderInAFreshProcess([] {
        std::thread([] { ABinderProcess_joinThreadPool(); }).detach();
        zubo::testing::LogCapture log;
        RecordingCallback host;
        Connector connector(&host);
        connector.setCallbackToKmx(&host);
        ASSERT_TRUE(connector.hasSetCallback());
        EXPECT_EQ(warnings(log), std::vector<std::string>{kNoPool});
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        connector.submitToKmx("callback", bytes("ping"), {}, out, outFds);
        EXPECT_EQ(host.callsOf("fromService").size(), 1u);
    });
}

}  // namespace
}  // namespace zubo::test
