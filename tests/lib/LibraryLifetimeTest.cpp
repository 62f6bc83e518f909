// Loading the library creates nothing; unloading it destroys the connector exactly when one was
// made, unless it has reached the service: from then on the binder runtime (a death link) or the
// service (a registered callback) may call into the library at any time, so it stays mapped,
// connector and all, until the process exits. The binder stand-in's count of live
// death recipients shows the connector: it owns exactly one.
#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "FakeProvider.h"
#include "LogCapture.h"
#include "RecordingCallback.h"
#include "ServiceLauncher.h"
#include "TestData.h"

// The provider, in a process of its own. This test must not link the library's objects: it
// loads the shared library itself.
ZUBO_TEST_SERVICE(lifetimeProvider) {
    FakeProvider::serve();
}

namespace zubo::test {
namespace {

using IZuboCameraProvider = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

constexpr const char* kLibrary = ZUBO_CLIENT_LIBRARY;
// CameraProviderConnector::getCameraProviderConnector()
constexpr const char* kAccessor = "_ZN23CameraProviderConnector26getCameraProviderConnectorEv";
constexpr auto kDeadline = std::chrono::seconds(20);

bool loaded() {
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

class LibraryLifetimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ABinderProcess_startThreadPool();
        ABinderTesting_resetCounters();
        ASSERT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
        library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        entry = reinterpret_cast<SubmitZuboCameraProviderLORClientFn>(
                dlsym(library, "submitZuboCameraProviderLORClient"));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override {
        if (provider > 0) zubo::testing::ServiceLauncher::instance().kill(provider);
    }

    void startProvider() {
        provider = zubo::testing::ServiceLauncher::instance().launch("lifetimeProvider");
        ASSERT_GT(provider, 0);
    }
    void killProvider() {
        zubo::testing::ServiceLauncher::instance().kill(provider);
        provider = -1;
    }
    int32_t run(const std::string& command, const std::string& data) {
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        return entry(command, bytes(data), {}, out, outFds);
    }
    bool waitForLibraryLine(const std::string& message) {
        return log.waitForMessage("RQS-CamProConn", message, kDeadline).has_value();
    }
    // The provider calls every registered callback, asked by this test over its own proxy.
    void askProviderToCallBack() {
        ndk::SpAIBinder binder(AServiceManager_checkService(kZuboCameraProviderInstance));
        std::shared_ptr<IZuboCameraProvider> direct = IZuboCameraProvider::fromBinder(binder);
        ASSERT_NE(direct, nullptr);
        IZuboCameraProvider::DataIPC request, reply;
        request.command = "callback";
        request.payload = bytes("after unload");
        EXPECT_TRUE(direct->submitRequest(request, &reply).isOk());
    }

    zubo::testing::LogCapture log;
    void* library = nullptr;
    SubmitZuboCameraProviderLORClientFn entry = nullptr;
    pid_t provider = -1;
};

TEST_F(LibraryLifetimeTest, NeverUsedUnloadsAndDestroysNothing) {
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_FALSE(loaded());
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
    EXPECT_EQ(ABinderTesting_checkServiceCallCount(), 0);
}

TEST_F(LibraryLifetimeTest, AccessorCalledUnloadDestroysTheConnector) {
    using Accessor = void* (*)();
    auto accessor = reinterpret_cast<Accessor>(dlsym(library, kAccessor));
    ASSERT_NE(accessor, nullptr);
    void* connector = accessor();
    EXPECT_NE(connector, nullptr);
    EXPECT_EQ(accessor(), connector);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);

    ASSERT_EQ(dlclose(library), 0);
    // Really unloaded, so its exit-time destructors have run.
    EXPECT_FALSE(loaded());
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
}

// Once connected, the binder runtime holds the library's death callbacks: unloading leaves the
// library and its connector in place, so a death notice before or after the unload is handled.
struct ConnectedCase {
    const char* name;
    bool dieBeforeUnload;

    friend void PrintTo(const ConnectedCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class LibraryConnectedLifetimeTest : public LibraryLifetimeTest,
                                     public ::testing::WithParamInterface<ConnectedCase> {};

TEST_P(LibraryConnectedLifetimeTest, UnloadAfterAConnectionKeepsTheLibraryForTheDeathNotice) {
    startProvider();
    EXPECT_EQ(run("submitToKmx", std::string("echo\0x", 6)), 0);
    ASSERT_TRUE(waitForLibraryLine("submit to kmx aidl X"));
    if (GetParam().dieBeforeUnload) {
        killProvider();
        ASSERT_TRUE(waitForLibraryLine("aidl camera provider died! cookie"));
    }

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);
    if (!GetParam().dieBeforeUnload) {
        killProvider();
        EXPECT_TRUE(waitForLibraryLine("aidl camera provider died! cookie"));
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, LibraryConnectedLifetimeTest,
                         ::testing::Values(ConnectedCase{"DeathBeforeTheUnload", true},
                                           ConnectedCase{"DeathAfterTheUnload", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryLifetimeTest, UnloadAfterARegistrationKeepsTheLibraryForCallbacksAndDeath) {
    static RecordingCallback& host = *new RecordingCallback();  // outlives the process's exit
    startProvider();
    ASSERT_EQ(run("setCallbackToKmx", pointerBytes(&host)), 1);

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);

    // The service still holds the library's callback object: its calls and its death still
    // reach the host.
    askProviderToCallBack();
    EXPECT_TRUE(host.waitForCalls("fromService", 1));
    killProvider();
    EXPECT_TRUE(host.waitForCalls(kZuboCameraProviderServiceDied, 1));
}

}  // namespace
}  // namespace zubo::test
