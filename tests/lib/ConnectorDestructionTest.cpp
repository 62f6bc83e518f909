// Destroying a connector while its death notice is running on a binder thread, and a process
// that exits while a death notice is blocked or held. Destruction never uses freed memory: a
// connector owned by a shared reference lives until the notice returns; one owned otherwise
// waits for it.
#include <android/binder_process.h>
#include <android/log.h>
#include <binder_testing/binder_testing.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "RecordingCallback.h"
#include "ServiceLauncher.h"
#include "TestSupport.h"
#include "connector/CameraProviderConnectorAidl.h"

namespace zubo::test {
namespace {

std::mutex mutex;
std::condition_variable changed;
bool inNotice = false;
bool released = false;

// Holds the notice at its first line, before it takes the lock or touches any member.
void holdingLogger(const struct __android_logger_data*, const char* message) {
    if (std::strcmp(message, "aidl camera provider died! cookie") != 0) return;
    std::unique_lock<std::mutex> guard(mutex);
    inNotice = true;
    changed.notify_all();
    changed.wait_for(guard, kDeadline, [] { return released; });
}

void releaseNotice() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
    }
    changed.notify_all();
}

class ConnectorDestructionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            inNotice = false;
            released = false;
        }
        __android_log_set_logger(holdingLogger);
        __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
        ABinderProcess_startThreadPool();
        pid = startService(Service::fakeProvider);
    }
    void TearDown() override {
        releaseNotice();
    }

    // Kills the provider and returns once its death notice is held at its first line.
    void killAndHoldTheNotice() {
        killService(pid);
        std::unique_lock<std::mutex> guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, kDeadline, [] { return inNotice; }));
    }

    pid_t pid = -1;
    RecordingCallback host;
};

TEST_F(ConnectorDestructionTest, SharedConnectorOutlivesItsLastOwnerUntilTheNoticeReturns) {
    auto connector = std::make_shared<CameraProviderConnectorAidl>(&host);
    connector->connectZuboCameraProvider();
    ASSERT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);
    killAndHoldTheNotice();

    // Dropping the last owner returns at once; the notice keeps the connector.
    auto dropped = std::async(std::launch::async, [&] { connector.reset(); });
    ASSERT_EQ(dropped.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);

    // The notice goes on with a whole connector, tells the host, and destroys it at its end.
    releaseNotice();
    EXPECT_TRUE(host.waitForCalls(kZuboCameraProviderServiceDied, 1));
    EXPECT_TRUE(waitUntil([] { return ABinderTesting_liveDeathRecipientCount() == 0; }));
}

TEST_F(ConnectorDestructionTest, UnownedConnectorWaitsForTheNoticeAndNoLongerCallsTheHost) {
    auto connector = std::make_unique<CameraProviderConnectorAidl>(&host);
    connector->connectZuboCameraProvider();
    killAndHoldTheNotice();

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        connector.reset();
        destroyed = true;
    });
    // Expected to run out: the destructor must not finish while the notice is held.
    EXPECT_FALSE(waitUntil([&] { return destroyed.load(); }, std::chrono::milliseconds(300)));
    releaseNotice();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    // The connector was being destroyed: the host, which may be going too, is not called.
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
}

// A host process whose death handler blocks in the lookup (the provider stays dead) and that
// then exits: the exit must finish. The host runs in a process of its own.
class BlockingHost : public KMXCallback {
  public:
    void onCallback(const std::string& command, const std::vector<uint8_t>&,
                    const std::vector<int32_t>&, std::string&, std::vector<uint8_t>&,
                    std::vector<int32_t>&) override {
        if (command != kZuboCameraProviderServiceDied) return;
        entered = true;
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        CameraProviderConnector::getCameraProviderConnector()->submitToKmx("echo", {}, {}, out,
                                                                           outFds);
    }
    std::atomic<bool> entered{false};
};

}  // namespace
}  // namespace zubo::test

// args: the provider's pid. Exit status 0 once exit() has finished; 2 if registering failed,
// 3 if the death handler never started.
ZUBO_TEST_FRESH_SERVICE(hostExitingWhileItsDeathHandlerWaits) {
    using namespace zubo::test;
    ABinderProcess_startThreadPool();
    static BlockingHost host;
    CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();
    connector->setCallbackToKmx(&host);
    if (!connector->hasSetCallback()) return 2;
    ::kill(static_cast<pid_t>(std::stol(args.at(0))), SIGKILL);
    // Exit once the handler is blocked in the lookup (the second one of this process).
    if (!waitUntil([] {
            return host.entered.load() && ABinderTesting_waitForServiceCallCount() >= 2;
        })) {
        return 3;
    }
    exit(0);
}

namespace zubo::test {
namespace {

TEST_F(ConnectorDestructionTest, ProcessExitsWhileADeathHandlerWaitsInTheLookup) {
    const pid_t child = zubo::testing::ServiceLauncher::instance().launch(
            "hostExitingWhileItsDeathHandlerWaits", {std::to_string(pid)});
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitForExit(child), 0);  // not killed for hanging in exit
    killService(pid);
}

// A host process that exits while the library's death notice is held at its first line, before
// it has told anyone. The notice keeps the process-wide connector past the exit's destruction of
// it, but must no longer call the host's callback, which the exit may have destroyed too. This
// one is never destroyed, so that a call after exit is seen instead of crashing.
RecordingCallback& exitingHost() {
    static RecordingCallback* host = new RecordingCallback();
    return *host;
}

// Registered before the library's first use, so that exit runs it after the library's exit-time
// destructors. Exit status 4 if the finished notice told the host, 5 if it never finished.
void finishTheHeldNoticeAtExit() {
    releaseNotice();
    // The notice drops the connector's last reference, and with it the only death recipient.
    if (!waitUntil([] { return ABinderTesting_liveDeathRecipientCount() == 0; })) _exit(5);
    if (!exitingHost().calls().empty()) _exit(4);
}

}  // namespace
}  // namespace zubo::test

// args: the provider's pid. Exit status 0 once exit() has finished; 2 if registering failed,
// 3 if the notice never started, 4 and 5 as above.
ZUBO_TEST_FRESH_SERVICE(hostExitingWhileItsDeathNoticeIsHeld) {
    using namespace zubo::test;
    __android_log_set_logger(holdingLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    RecordingCallback& host = exitingHost();
    atexit(finishTheHeldNoticeAtExit);
    ABinderProcess_startThreadPool();
    CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();
    connector->setCallbackToKmx(&host);
    if (!connector->hasSetCallback()) return 2;
    ::kill(static_cast<pid_t>(std::stol(args.at(0))), SIGKILL);
    {
        std::unique_lock<std::mutex> guard(mutex);
        if (!changed.wait_for(guard, kDeadline, [] { return inNotice; })) return 3;
    }
    exit(0);
}

namespace zubo::test {
namespace {

TEST_F(ConnectorDestructionTest, ProcessExitWhileADeathNoticeIsHeldTellsTheHostNothing) {
    const pid_t child = zubo::testing::ServiceLauncher::instance().launch(
            "hostExitingWhileItsDeathNoticeIsHeld", {std::to_string(pid)});
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitForExit(child), 0);
    killService(pid);
}

}  // namespace
}  // namespace zubo::test
