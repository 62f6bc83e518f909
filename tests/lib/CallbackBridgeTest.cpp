// The callback binder object, called by a provider in another process.
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <set>

#include "FakeProvider.h"
#include "RecordingCallback.h"
#include "TestSupport.h"
#include "callback/KMXCallbackAidl.h"

namespace zubo::test {
namespace {

using Bridge = CameraProviderConnectorAidl::KMXCallbackAidl;
using DataIPC = CameraProviderConnectorAidl::DataIPC;
using IZuboCameraProvider = CameraProviderConnectorAidl::IZuboCameraProvider;

// Across processes: a provider in a child process calls the bridge through binder.
class BridgeRemoteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ABinderProcess_startThreadPool();
        pid = startService(Service::fakeProvider);
        ndk::SpAIBinder binder(AServiceManager_waitForService(FakeProvider::kInstance));
        provider = IZuboCameraProvider::fromBinder(binder);
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override {
        provider.reset();
        killService(pid);
    }

    void registerBridge(const std::shared_ptr<Bridge>& bridge) {
        int32_t result = -1;
        ASSERT_TRUE(provider->registerCallback(bridge, &result).isOk());
    }

    DataIPC submit(const std::string& command, const std::string& payload,
                   const std::vector<int>& fds = {}) {
        DataIPC in;
        in.command = command;
        in.payload = bytes(payload);
        for (int fd : fds) {
            in.fds.emplace_back(dup(fd));
        }
        DataIPC out;
        ndk::ScopedAStatus status = provider->submitRequest(in, &out);
        EXPECT_TRUE(status.isOk()) << status.getDescription();
        return out;
    }

    pid_t pid = -1;
    std::shared_ptr<IZuboCameraProvider> provider;
};

TEST_F(BridgeRemoteTest, WithoutHostCallbackTheServiceGetsEmptySuccess) {
    auto bridge = ndk::SharedRefBase::make<Bridge>(nullptr);
    registerBridge(bridge);
    // The provider presets the reply's result to -1 and reports what came back.
    DataIPC reply = submit("callback", "ping");
    EXPECT_EQ(reply.message, "");
    EXPECT_TRUE(reply.payload.empty());
    EXPECT_TRUE(reply.fds.empty());
    EXPECT_EQ(reply.result, 0);
}

TEST_F(BridgeRemoteTest, HostSeesRequestAndServiceSeesAnswer) {
    RecordingCallback host([](const CallbackCall& call, std::string& outCommand,
                              std::vector<uint8_t>& outData, std::vector<int32_t>&) {
        outCommand = "answer:" + call.command;
        outData = call.data;
        outData.push_back('!');
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    registerBridge(bridge);

    DataIPC reply = submit("callback", std::string("p\0q", 3));
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].command, "fromService");
    EXPECT_EQ(host.calls()[0].data, bytes(std::string("p\0q", 3)));
    EXPECT_TRUE(host.calls()[0].fds.empty());
    EXPECT_EQ(reply.message, "answer:fromService");
    EXPECT_EQ(reply.payload, bytes(std::string("p\0q!", 4)));
    EXPECT_EQ(reply.result, 0);
}

TEST_F(BridgeRemoteTest, DescriptorsCrossBothWaysAndHandedOverOnesAreClosedInTheHost) {
    std::set<std::pair<dev_t, ino_t>> handedFiles;
    RecordingCallback host([&](const CallbackCall&, std::string&, std::vector<uint8_t>&,
                               std::vector<int32_t>& outFds) {
        for (const char* contents : {"x", "y"}) {
            int fd = memfdWith(contents);
            struct stat st {};
            fstat(fd, &st);
            handedFiles.insert({st.st_dev, st.st_ino});
            outFds.push_back(fd);
        }
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    registerBridge(bridge);

    int a = memfdWith("a");
    int b = memfdWith("b");
    DataIPC reply = submit("callback-describe", "", {a, b});

    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].fdContents, (std::vector<std::string>{"a", "b"}));
    // The service read the host's answer descriptors in order.
    EXPECT_EQ(text(reply.payload), "x,y");
    // The reply owned them: nothing in the host still leads to those files.
    const bool stillOpen = [&] {
        for (int fd = 0; fd < 4096; ++fd) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && handedFiles.count({st.st_dev, st.st_ino}) != 0) {
                return true;
            }
        }
        return false;
    }();
    EXPECT_FALSE(stillOpen);
    close(a);
    close(b);
}

TEST_F(BridgeRemoteTest, TwoServiceThreadsAreServedAtOnce) {
    std::mutex mutex;
    std::condition_variable bothInside;
    int inside = 0;
    bool overlapped = false;
    RecordingCallback host(
            [&](const CallbackCall&, std::string&, std::vector<uint8_t>&, std::vector<int32_t>&) {
                std::unique_lock<std::mutex> guard(mutex);
                ++inside;
                bothInside.notify_all();
                // Only a second call running at the same time can end this wait early.
                if (bothInside.wait_for(guard, kDeadline, [&] { return inside >= 2; })) {
                    overlapped = true;
                }
            });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    registerBridge(bridge);

    DataIPC reply = submit("callback-parallel", "");
    EXPECT_EQ(text(reply.payload), "2");
    EXPECT_EQ(host.callsOf("parallel").size(), 2u);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_TRUE(overlapped);
}

}  // namespace
}  // namespace zubo::test
