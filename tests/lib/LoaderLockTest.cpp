// A host thread inside the library's first lookup, waiting for the service, while another thread
// loads a plugin whose constructor submits through the library: the loader runs the constructor
// with its lock held, and the constructor waits for the connector's lock. Both must finish once
// the service is published, so nothing the lookup does under the connector's lock may need the
// loader's lock (pinning the library, the binder runtime registering a thread's destructors).
// This program links the shared library, as the plugin does: one library, one connector.
#include <CameraProviderConnector.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FakeProvider.h"
#include "FreshDeathTest.h"
#include "LogCapture.h"
#include "ServiceLauncher.h"

ZUBO_TEST_SERVICE(loaderLockProvider) {
    FakeProvider::serve();
}

namespace zubo::test {
namespace {

constexpr const char* kPlugin = ZUBO_SUBMITTING_PLUGIN;

// Emulated runs are several times slower.
std::chrono::seconds deadline() {
    const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
    return std::chrono::seconds(emulator != nullptr && emulator[0] != '\0' ? 60 : 20);
}

// Runs in a process of its own, in which neither the library nor this thread's binder state has
// been used; ends it with 0 if both calls finished with their replies.
[[noreturn]] void plugInWhileTheFirstLookupWaits() {
    // Should a thread hang anyway, the process goes; the test sees the signal.
    alarm(static_cast<unsigned>(3 * deadline().count()));
    auto fail = [](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        std::fflush(stderr);
        _exit(1);
    };
    ABinderProcess_startThreadPool();
    zubo::testing::LogCapture log;

    // A fresh thread: the lookup is its first use of binder.
    std::promise<std::string> hostReply;
    std::thread([&hostReply] {
        const std::string data = "from a host thread";
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        CameraProviderConnector::getCameraProviderConnector()->submitToKmx(
                "echo", std::vector<uint8_t>(data.begin(), data.end()), {}, out, outFds);
        hostReply.set_value(std::string(out.begin(), out.end()));
    }).detach();
    const auto start = std::chrono::steady_clock::now();
    while (ABinderTesting_waitForServiceCallCount() < 1) {
        if (std::chrono::steady_clock::now() - start > deadline()) fail("no lookup began");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::promise<void*> plugin;
    std::thread([&plugin] { plugin.set_value(dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL)); }).detach();
    // The plugin's constructor is running: its request went into the entry point.
    if (!log.waitForMessage("RQS-CamProConn", "submit submitToKmx", deadline())) {
        fail("the plugin's constructor did not submit");
    }

    const pid_t provider = zubo::testing::ServiceLauncher::instance().launch("loaderLockProvider");
    if (provider <= 0) fail("the provider did not start");
    std::future<std::string> hostDone = hostReply.get_future();
    std::future<void*> pluginDone = plugin.get_future();
    if (hostDone.wait_for(deadline()) != std::future_status::ready) {
        fail("the host thread's request never finished");
    }
    if (pluginDone.wait_for(deadline()) != std::future_status::ready) {
        fail("loading the plugin never finished");
    }
    void* handle = pluginDone.get();
    if (handle == nullptr) fail(dlerror());
    using Reply = const char* (*)();
    auto reply = reinterpret_cast<Reply>(dlsym(handle, "zuboPluginReply"));
    if (hostDone.get() != "from a host thread") fail("the host thread's reply is wrong");
    if (reply == nullptr || std::string(reply()) != "from the plugin") {
        fail("the plugin's reply is wrong");
    }
    zubo::testing::ServiceLauncher::instance().kill(provider);
    _exit(0);
}

TEST(LoaderLockTest, PluginSubmittingFromItsConstructorWhileTheFirstLookupWaitsFinishes) {
    zubo::testing::useFreshDeathTestProcesses();
    EXPECT_EXIT(plugInWhileTheFirstLookupWaits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zubo::test
