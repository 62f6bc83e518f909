// The dynamic loader's lock and the library's first lookup. A host thread makes the library's
// first request while another thread loads a plugin whose constructor submits through the
// library: the loader runs the constructor with its lock held, and the constructor waits for the
// connector's lock. Both must finish once the service is published, whichever comes first, so
// nothing the library does under the connector's lock may need the loader's lock (pinning the
// library, the binder runtime registering a thread's destructors). And pinning itself allocates
// nothing inside the loader's callback, which the loader runs with its lock held and which
// unwinds through code built without exceptions if an allocation fails.
// This program links the shared library, as the plugin does: one library, one connector. It
// exports its symbols, so that the library's calls of dl_iterate_phdr and operator new, and the
// plugin's of zuboPluginGate, reach the ones here.
#include <CameraProviderConnector.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FreshDeathTest.h"
#include "LogCapture.h"
#include "TestSupport.h"

// The sanitizers' runtimes ask the loader while they start, before instrumented code may run.
#define ZUBO_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

namespace zubo::test {
namespace {

constexpr const char* kPlugin = ZUBO_SUBMITTING_PLUGIN;

// The thread whose use of the loader the test watches, and what it did inside the loader.
thread_local bool tWatched = false;
thread_local bool tInLoaderCallback = false;
std::atomic<bool> gWatchedThreadAskedTheLoader{false};
std::atomic<int> gWatchedCallbacks{0};
std::atomic<int> gAllocationsInWatchedCallbacks{0};

using PhdrCallback = int (*)(struct dl_phdr_info*, size_t, void*);
using IteratePhdr = int (*)(PhdrCallback, void*);
// Neither a local static nor a std::atomic, whose guard and member functions are instrumented:
// the compiler's own atomic operations.
IteratePhdr gRealIteratePhdr = nullptr;
ZUBO_UNINSTRUMENTED IteratePhdr realIteratePhdr() {
    IteratePhdr real = __atomic_load_n(&gRealIteratePhdr, __ATOMIC_ACQUIRE);
    if (real == nullptr) {
        real = reinterpret_cast<IteratePhdr>(dlsym(RTLD_NEXT, "dl_iterate_phdr"));
        __atomic_store_n(&gRealIteratePhdr, real, __ATOMIC_RELEASE);
    }
    return real;
}

// The plugin's constructor waits here while the gate is closed.
std::mutex gGateLock;
std::condition_variable gGateChanged;
bool gGateClosed = false;    // guarded by gGateLock
bool gPluginAtGate = false;  // guarded by gGateLock

}  // namespace
}  // namespace zubo::test

extern "C" ZUBO_UNINSTRUMENTED int dl_iterate_phdr(zubo::test::PhdrCallback callback, void* data) {
    using namespace zubo::test;
    if (!tWatched) return realIteratePhdr()(callback, data);
    gWatchedThreadAskedTheLoader = true;
    struct Call {
        PhdrCallback callback;
        void* data;
    } call{callback, data};
    return realIteratePhdr()(
            [](struct dl_phdr_info* info, size_t size, void* c) ZUBO_UNINSTRUMENTED {
                auto* inner = static_cast<Call*>(c);
                gWatchedCallbacks++;
                tInLoaderCallback = true;
                const int result = inner->callback(info, size, inner->data);
                tInLoaderCallback = false;
                return result;
            },
            &call);
}

void* operator new(size_t size) {
    if (zubo::test::tInLoaderCallback) zubo::test::gAllocationsInWatchedCallbacks++;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The other forms: ReplacedOperatorNew.cpp.

// Called by the plugin's constructor before it submits.
extern "C" void zuboPluginGate() {
    using namespace zubo::test;
    std::unique_lock<std::mutex> guard(gGateLock);
    gPluginAtGate = true;
    gGateChanged.notify_all();
    gGateChanged.wait(guard, [] { return !gGateClosed; });
}

namespace zubo::test {
namespace {

// Emulated runs are several times slower.
std::chrono::seconds deadline() {
    const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
    return std::chrono::seconds(emulator != nullptr && emulator[0] != '\0' ? 60 : 20);
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    _exit(1);
}

// Should a thread hang anyway, the process goes; the test sees the signal.
void endTheProcessIfItHangs() {
    alarm(static_cast<unsigned>(3 * deadline().count()));
}

enum class First {
    // The host's first request is waiting in the lookup when the plugin is loaded.
    lookup,
    // The plugin's constructor is running (held at its gate) when the host's first request
    // pins the library; only then does it submit.
    plugin,
};

struct LoaderCase {
    const char* name;
    First first;

    friend void PrintTo(const LoaderCase& c, std::ostream* os) {
        *os << c.name;
    }
};

// Runs in a process of its own, in which neither the library nor a thread's binder state has
// been used; ends it with 0 if both requests finished with their replies.
[[noreturn]] void hostAndPlugin(First first) {
    endTheProcessIfItHangs();
    realIteratePhdr();  // resolved before the loader's lock can be held
    ABinderProcess_startThreadPool();
    zubo::testing::LogCapture log;
    {
        std::lock_guard<std::mutex> guard(gGateLock);
        gGateClosed = first == First::plugin;
    }

    std::promise<void*> plugin;
    auto loadPlugin = [&plugin] {
        std::thread([&plugin] {
            plugin.set_value(dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL));
        }).detach();
    };
    if (first == First::plugin) {
        loadPlugin();
        std::unique_lock<std::mutex> guard(gGateLock);
        if (!gGateChanged.wait_for(guard, deadline(), [] { return gPluginAtGate; })) {
            fail("the plugin's constructor did not run");
        }
    }

    // A fresh thread: the request is its first use of binder.
    std::promise<std::string> hostReply;
    std::thread([&hostReply] {
        tWatched = true;
        const std::string data = "from a host thread";
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        CameraProviderConnector::getCameraProviderConnector()->submitToKmx(
                "echo", std::vector<uint8_t>(data.begin(), data.end()), {}, out, outFds);
        hostReply.set_value(std::string(out.begin(), out.end()));
    }).detach();

    if (first == First::lookup) {
        if (!waitUntil([] { return ABinderTesting_waitForServiceCallCount() >= 1; }, deadline())) {
            fail("no lookup began");
        }
        loadPlugin();
    } else {
        // The host thread is pinning the library: the loader's lock is the plugin's.
        if (!waitUntil([] { return gWatchedThreadAskedTheLoader.load(); }, deadline())) {
            fail("the host's request did not pin the library");
        }
        std::lock_guard<std::mutex> guard(gGateLock);
        gGateClosed = false;
        gGateChanged.notify_all();
    }
    // The plugin's constructor is running: its request went into the entry point.
    if (!log.waitForMessage("RQS-CamProConn", "submit submitToKmx", deadline())) {
        fail("the plugin's constructor did not submit");
    }

    const pid_t provider = startService(Service::fakeProvider);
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
    killService(provider);
    _exit(0);
}

class LoaderLockTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderLockTest, HostAndPluginSubmittingFromItsConstructorBothFinish) {
    zubo::testing::useFreshDeathTestProcesses();
    EXPECT_EXIT(hostAndPlugin(GetParam().first), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
        Orders, LoaderLockTest,
        ::testing::Values(LoaderCase{"PluginLoadedWhileTheFirstLookupWaits", First::lookup},
                          LoaderCase{"FirstRequestPinsWhileThePluginLoads", First::plugin}),
        [](const auto& info) { return std::string(info.param.name); });

// Runs in a process of its own: the first connect pins the library, asking the loader.
[[noreturn]] void pinWatched() {
    endTheProcessIfItHangs();
    realIteratePhdr();
    ABinderProcess_startThreadPool();
    const pid_t provider = startService(Service::fakeProvider);
    if (provider <= 0) fail("the provider did not start");
    tWatched = true;
    CameraProviderConnector::getCameraProviderConnector()->connectZuboCameraProvider();
    tWatched = false;
    killService(provider);
    if (gWatchedCallbacks.load() == 0) fail("connecting did not pin the library");
    if (gAllocationsInWatchedCallbacks.load() != 0) fail("the pin allocated inside the loader");
    _exit(0);
}

TEST(LibraryPinTest, AllocatesNothingInsideTheLoader) {
    zubo::testing::useFreshDeathTestProcesses();
    EXPECT_EXIT(pinWatched(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zubo::test
