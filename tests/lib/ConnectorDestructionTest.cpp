// Destroying the connector while a death notice is running on a binder thread: the destructor
// waits for the notice instead of releasing what it uses.
#include <android/binder_process.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "connector/CameraProviderConnectorAidl.h"
#include "RecordingCallback.h"
#include "TestSupport.h"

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

TEST(ConnectorDestructionTest, WaitsForADeathNoticeInProgress) {
    __android_log_set_logger(holdingLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    ABinderProcess_startThreadPool();
    const pid_t pid = startService(Service::fakeProvider);
    RecordingCallback host;
    auto connector = std::make_unique<CameraProviderConnectorAidl>(&host);
    connector->connectZuboCameraProvider();

    killService(pid);
    {
        std::unique_lock<std::mutex> guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, kDeadline, [] { return inNotice; }));
    }
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        connector.reset();
        destroyed = true;
    });
    // Expected to run out: the destructor must not finish while the notice is held.
    EXPECT_FALSE(waitUntil([&] { return destroyed.load(); }, std::chrono::milliseconds(300)));
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
    }
    changed.notify_all();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(host.callsOf("zuboCameraProviderServiceDied").size(), 1u);
}

}  // namespace
}  // namespace zubo::test
