// A fixture with an echo service in a child process, published under a fresh name per test.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ServiceLauncher.h"
#include "TestService.h"

namespace zubo::binder_test {

class EchoServiceTest : public ::testing::Test {
  protected:
    // Starts the thread pool, launches the service as "<prefix><n>" and connects to it.
    void startEcho(const std::string& prefix) {
        ABinderProcess_startThreadPool();
        static std::atomic<int> counter{0};
        name = prefix + std::to_string(counter++);
        pid = zubo::testing::ServiceLauncher::instance().launch("echoService", {name});
        ASSERT_GT(pid, 0);
        echo = waitForEcho(name);
        ASSERT_NE(echo.get(), nullptr);
    }
    void TearDown() override {
        zubo::testing::ServiceLauncher::instance().kill(pid);
    }

    // The service's open descriptors, or -1.
    int serviceFdCount() {
        int32_t count = -1;
        call(echo.get(), kFdCount, nullptr,
             [&count](const AParcel* p) { return AParcel_readInt32(p, &count); });
        return count;
    }

    // The binder runtime's error lines in the service process so far.
    std::string serviceErrors() {
        std::string errors;
        call(echo.get(), kRuntimeErrors, nullptr,
             [&errors](const AParcel* p) { return ndk::AParcel_readString(p, &errors); });
        return errors;
    }

    // Waits until the service's descriptor count is back to expected (connections it ended
    // close on its own threads).
    bool serviceFdCountReturnsTo(int expected) {
        return eventually([&] { return serviceFdCount() == expected; });
    }

    std::string name;
    pid_t pid = -1;
    ndk::SpAIBinder echo;
};

}  // namespace zubo::binder_test
