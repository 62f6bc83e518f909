// The callback binder object, called by a provider in another process and directly.
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <set>

#include "../../src/callback/KMXCallbackAidl.h"
#include "FakeProvider.h"
#include "RecordingCallback.h"
#include "TestSupport.h"

namespace zubo::test {
namespace {

using Bridge = CameraProviderConnectorAidl::KMXCallbackAidl;
using DataIPC = CameraProviderConnectorAidl::DataIPC;
using IZuboCameraProvider = CameraProviderConnectorAidl::IZuboCameraProvider;

// Direct calls: what the bridge does with the request and the reply.
class BridgeDirectTest : public ::testing::Test {};

TEST_F(BridgeDirectTest, NoHostCallbackGivesEmptyReplyWithResultZero) {
    auto bridge = ndk::SharedRefBase::make<Bridge>(nullptr);
    DataIPC in;
    in.command = "cmd";
    in.payload = bytes("data");
    DataIPC out;
    out.command = "old";
    out.payload = bytes("old");
    out.result = 9;
    ndk::ScopedAStatus status = bridge->onLORCallback(in, &out);
    EXPECT_TRUE(status.isOk());
    EXPECT_EQ(out.command, "");
    EXPECT_TRUE(out.payload.empty());
    EXPECT_TRUE(out.fds.empty());
    EXPECT_EQ(out.result, 0);
}

TEST_F(BridgeDirectTest, RequestDescriptorsAreLentNotTaken) {
    RecordingCallback host;
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "withFds";
    in.fds.emplace_back(memfdWith("first"));
    in.fds.emplace_back(memfdWith("second"));
    const std::vector<int32_t> numbers{in.fds[0].get(), in.fds[1].get()};
    DataIPC out;
    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());

    ASSERT_EQ(host.calls().size(), 1u);
    const CallbackCall call = host.calls()[0];
    EXPECT_EQ(call.command, "withFds");
    EXPECT_EQ(call.fds, numbers);
    EXPECT_EQ(call.fdContents, (std::vector<std::string>{"first", "second"}));
    // Still owned by the request, still open, still the same numbers.
    EXPECT_EQ(in.fds[0].get(), numbers[0]);
    EXPECT_TRUE(isOpen(numbers[0]));
    EXPECT_TRUE(isOpen(numbers[1]));
}

TEST_F(BridgeDirectTest, ReplyGetsHostAnswerAfterExistingDescriptorsAndKeepsOtherFields) {
    int a = memfdWith("a");
    int b = memfdWith("b");
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = "answer";
        outData = bytes("pong");
        outFds = {a, b};
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "ask";
    DataIPC out;
    out.module = "module";
    out.sender = "sender";
    out.sequence = 5;
    out.message = "message";
    out.timestampNs = 123456789;
    out.flags = 3;
    out.result = -4;
    out.fds.emplace_back(memfdWith("already"));
    const int already = out.fds[0].get();

    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());

    EXPECT_EQ(out.command, "answer");
    EXPECT_EQ(out.payload, bytes("pong"));
    ASSERT_EQ(out.fds.size(), 3u);
    EXPECT_EQ(out.fds[0].get(), already);
    EXPECT_EQ(out.fds[1].get(), a);
    EXPECT_EQ(out.fds[2].get(), b);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.module, "module");
    EXPECT_EQ(out.sender, "sender");
    EXPECT_EQ(out.sequence, 5);
    EXPECT_EQ(out.message, "message");
    EXPECT_EQ(out.timestampNs, 123456789);
    EXPECT_EQ(out.flags, 3);
}

TEST_F(BridgeDirectTest, EmptyHostAnswerEmptiesCommandAndPayloadOnly) {
    RecordingCallback host;
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    DataIPC out;
    out.command = "old";
    out.payload = bytes("old");
    out.fds.emplace_back(memfdWith("kept"));
    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());
    EXPECT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(out.command, "");
    EXPECT_TRUE(out.payload.empty());
    EXPECT_EQ(out.fds.size(), 1u);
    EXPECT_EQ(out.result, 0);
}

TEST_F(BridgeDirectTest, NullReplyStillCallsHostAndClosesWhatItHandedOver) {
    int handed = memfdWith("handed");
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = "ignored";
        outData = bytes("ignored");
        outFds = {handed};
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "noReply";
    EXPECT_TRUE(bridge->onLORCallback(in, nullptr).isOk());
    EXPECT_EQ(host.calls().size(), 1u);
    // Nobody takes the descriptor without a reply; leaking it would be the alternative.
    EXPECT_FALSE(isOpen(handed));
}

TEST_F(BridgeDirectTest, ConstructorStoresTheHostPointerOnly) {
    RecordingCallback host;
    auto withHost = ndk::SharedRefBase::make<Bridge>(&host);
    auto without = ndk::SharedRefBase::make<Bridge>(nullptr);
    EXPECT_EQ(withHost->getCallback(), &host);
    EXPECT_EQ(without->getCallback(), nullptr);
    EXPECT_TRUE(host.calls().empty());
}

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
    RecordingCallback host([&](const CallbackCall&, std::string&, std::vector<uint8_t>&,
                               std::vector<int32_t>&) {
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
