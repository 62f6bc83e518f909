// The generated proxy and stub across processes: a TestProvider in a child process, reached
// through the service manager, exercised through every operation and DataIPC field, with
// descriptors, payload sizes and a callback binder the service calls back.

#include <aidl/vendor/zubo/hardware/zubocameraprovider/BpZuboCameraProvider.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrokenProvider.h"
#include "ParcelFixtures.h"
#include "ServiceLauncher.h"
#include "TestProvider.h"

namespace {

using ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using DataIPC = IZuboCameraProvider::DataIPC;
using ICameraLORCallback = IZuboCameraProvider::ICameraLORCallback;

// The host side of the callback: records each request and answers with a fully populated
// reply whose descriptors lead to memfds holding "reply0" and "reply1".
class RecordingCallback : public IZuboCameraProvider::BnCameraLORCallback {
  public:
    ndk::ScopedAStatus onLORCallback(const DataIPC& request, DataIPC* reply) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            requests.push_back(cloneDataIpc(request));
        }
        *reply = makeFullDataIpc(/*withFds=*/false);
        reply->command = "fromHost";
        for (int i = 0; i < 2; ++i) {
            ndk::ScopedFileDescriptor fd(memfd_create("reply", MFD_CLOEXEC));
            const std::string text = "reply" + std::to_string(i);
            if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
            }
            reply->fds.push_back(std::move(fd));
        }
        return ndk::ScopedAStatus::ok();
    }

    std::vector<DataIPC> takeRequests() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::move(requests);
    }

  private:
    std::mutex mutex;
    std::vector<DataIPC> requests;
};

class ProviderIpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ndk::SpAIBinder binder(AServiceManager_waitForService(TestProvider::kInstance));
        ASSERT_NE(nullptr, binder.get());
        provider = IZuboCameraProvider::fromBinder(binder);
        ASSERT_NE(nullptr, provider);
    }

    DataIPC echo(const DataIPC& request) {
        DataIPC reply;
        ndk::ScopedAStatus status = provider->submitRequest(request, &reply);
        EXPECT_TRUE(status.isOk()) << status.getDescription();
        return reply;
    }

    std::shared_ptr<IZuboCameraProvider> provider;
};

TEST_F(ProviderIpcTest, ProxyIsRemote) {
    EXPECT_TRUE(provider->isRemote());
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<
                      ::aidl::vendor::zubo::hardware::zubocameraprovider::BpZuboCameraProvider>(
                      provider));
}

TEST_F(ProviderIpcTest, VersionAndHashAreAnswered) {
    int32_t version = 0;
    ASSERT_TRUE(provider->getInterfaceVersion(&version).isOk());
    // By value: older generators declare the constant without defining it.
    EXPECT_EQ(int32_t{IZuboCameraProvider::version}, version);
    EXPECT_EQ(1, version);
    std::string hash;
    ASSERT_TRUE(provider->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(IZuboCameraProvider::hash, hash);
    EXPECT_EQ(40u, hash.size());
    // A second query is answered from the proxy's cache and must agree.
    std::string again;
    ASSERT_TRUE(provider->getInterfaceHash(&again).isOk());
    EXPECT_EQ(hash, again);
}

TEST_F(ProviderIpcTest, VersionStringIsAnswered) {
    std::string text;
    ASSERT_TRUE(provider->getVersionString(&text).isOk());
    EXPECT_EQ(TestProvider::kVersionString, text);
}

TEST_F(ProviderIpcTest, EveryFieldCrossesBothWays) {
    DataIPC request = makeFullDataIpc();
    request.command = "echo";
    DataIPC reply = echo(request);
    expectSameFieldsExceptFds(request, reply);
    ASSERT_EQ(request.fds.size(), reply.fds.size());
    for (size_t i = 0; i < reply.fds.size(); ++i) {
        EXPECT_TRUE(sameOpenFile(request.fds[i].get(), reply.fds[i].get())) << "fd " << i;
        EXPECT_EQ("fd" + std::to_string(i), fileContents(reply.fds[i].get()));
        // The reply's descriptors are new ones owned by the reply, not the request's numbers.
        EXPECT_NE(request.fds[i].get(), reply.fds[i].get());
    }
}

TEST_F(ProviderIpcTest, DefaultRecordCrossesAsDefaults) {
    DataIPC request;
    request.command = "echo";
    DataIPC reply = makeFullDataIpc();
    ASSERT_TRUE(provider->submitRequest(request, &reply).isOk());
    EXPECT_EQ(request, reply);
}

// The service moves the offsets of the descriptors it received; the host sees them moved on
// its own descriptors, in order: both sides hold the same open files.
TEST_F(ProviderIpcTest, DescriptorsShareTheOpenFileWithTheService) {
    DataIPC request = makeFullDataIpc();
    request.command = "seek";
    request.fds.push_back(ndk::ScopedFileDescriptor(memfd_create("fourth", MFD_CLOEXEC)));
    DataIPC reply = echo(request);
    EXPECT_EQ(static_cast<int32_t>(request.fds.size()), reply.result);
    for (size_t i = 0; i < request.fds.size(); ++i) {
        EXPECT_EQ(TestProvider::kSeekBase + static_cast<off_t>(i),
                  lseek(request.fds[i].get(), 0, SEEK_CUR))
                << "fd " << i;
    }
}

TEST_F(ProviderIpcTest, PayloadSizesSurvive) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}, size_t{512 * 1024}}) {
        SCOPED_TRACE("payload bytes: " + std::to_string(size));
        DataIPC request;
        request.command = "echo";
        request.payload.resize(size);
        for (size_t i = 0; i < size; ++i) request.payload[i] = static_cast<uint8_t>(i * 131 + 7);
        DataIPC reply = echo(request);
        EXPECT_EQ(request.payload, reply.payload);
        EXPECT_TRUE(reply.fds.empty());
    }
}

TEST_F(ProviderIpcTest, ServiceSpecificErrorReachesTheCaller) {
    DataIPC request;
    request.command = "fail";
    DataIPC reply;
    reply.message = "untouched";
    ndk::ScopedAStatus status = provider->submitRequest(request, &reply);
    EXPECT_FALSE(status.isOk());
    EXPECT_EQ(EX_SERVICE_SPECIFIC, status.getExceptionCode());
    EXPECT_EQ(TestProvider::kFailCode, status.getServiceSpecificError());
    EXPECT_STREQ("failed on purpose", status.getMessage());
    EXPECT_EQ("untouched", reply.message);
}

// As on a device, neither the proxy nor the stub refuses a null callback: the service gets null
// and must cope with it.
TEST_F(ProviderIpcTest, NullCallbackReachesTheService) {
    auto callback = ndk::SharedRefBase::make<RecordingCallback>();
    int32_t result = -1;
    ASSERT_TRUE(provider->registerCallback(callback, &result).isOk());
    result = 7;
    ASSERT_TRUE(provider->registerCallback(nullptr, &result).isOk());
    EXPECT_EQ(0, result);
    // The null replaced the real callback in the service.
    DataIPC request;
    request.command = "callback";
    DataIPC reply;
    ndk::ScopedAStatus status = provider->submitRequest(request, &reply);
    EXPECT_EQ(EX_ILLEGAL_STATE, status.getExceptionCode());
    EXPECT_TRUE(callback->takeRequests().empty());
    ASSERT_TRUE(provider->unregisterCallback(nullptr, &result).isOk());
    EXPECT_EQ(-1, result);
}

TEST_F(ProviderIpcTest, RegisteredCallbackIsCalledByTheService) {
    auto callback = ndk::SharedRefBase::make<RecordingCallback>();
    int32_t result = -1;
    ASSERT_TRUE(provider->registerCallback(callback, &result).isOk());
    EXPECT_EQ(0, result);

    DataIPC request = makeFullDataIpc();
    request.command = "callback";
    DataIPC reply = echo(request);

    std::vector<DataIPC> seen = callback->takeRequests();
    ASSERT_EQ(1u, seen.size());
    DataIPC expectedRequest = cloneDataIpc(request);
    expectedRequest.command = "fromService";
    expectSameFieldsExceptFds(expectedRequest, seen[0]);
    ASSERT_EQ(request.fds.size(), seen[0].fds.size());
    for (size_t i = 0; i < request.fds.size(); ++i) {
        EXPECT_TRUE(sameOpenFile(request.fds[i].get(), seen[0].fds[i].get())) << "fd " << i;
    }

    DataIPC expectedReply = makeFullDataIpc(/*withFds=*/false);
    expectedReply.command = "fromHost";
    expectSameFieldsExceptFds(expectedReply, reply);
    ASSERT_EQ(2u, reply.fds.size());
    EXPECT_EQ("reply0", fileContents(reply.fds[0].get()));
    EXPECT_EQ("reply1", fileContents(reply.fds[1].get()));

    ASSERT_TRUE(provider->unregisterCallback(callback, &result).isOk());
    EXPECT_EQ(0, result);
    ASSERT_TRUE(provider->unregisterCallback(callback, &result).isOk());
    EXPECT_EQ(-1, result);
}

// Strings cross as UTF-16 on a device: one that is not well-formed UTF-8 cannot be written.
TEST_F(ProviderIpcTest, RequestWithMalformedUtf8IsNotSent) {
    DataIPC request;
    request.command = "echo";
    request.message = "bad \xc0\xaf";
    DataIPC reply;
    reply.message = "untouched";
    ndk::ScopedAStatus status = provider->submitRequest(request, &reply);
    EXPECT_EQ(EX_TRANSACTION_FAILED, status.getExceptionCode());
    EXPECT_EQ(STATUS_BAD_VALUE, status.getStatus());
    EXPECT_EQ("untouched", reply.message);
}

// A callback whose answer cannot be written: the service's call fails with the status the
// writing gave, which this provider hands back as is.
TEST_F(ProviderIpcTest, CallbackAnswerWithMalformedUtf8FailsTheServicesCall) {
    class BadAnswer : public IZuboCameraProvider::BnCameraLORCallback {
      public:
        ndk::ScopedAStatus onLORCallback(const DataIPC&, DataIPC* reply) override {
            reply->command = "fromHost \xed\xa0\x80";  // an encoded surrogate
            return ndk::ScopedAStatus::ok();
        }
    };
    auto callback = ndk::SharedRefBase::make<BadAnswer>();
    int32_t result = -1;
    ASSERT_TRUE(provider->registerCallback(callback, &result).isOk());
    DataIPC request;
    request.command = "callback";
    DataIPC reply;
    ndk::ScopedAStatus status = provider->submitRequest(request, &reply);
    EXPECT_EQ(EX_TRANSACTION_FAILED, status.getExceptionCode());
    EXPECT_EQ(STATUS_BAD_VALUE, status.getStatus());
    EXPECT_EQ("", reply.command);
    ASSERT_TRUE(provider->unregisterCallback(callback, &result).isOk());
    EXPECT_EQ(0, result);
}

TEST_F(ProviderIpcTest, CallbackAnswersVersionAndHashToTheService) {
    auto callback = ndk::SharedRefBase::make<RecordingCallback>();
    int32_t result = -1;
    ASSERT_TRUE(provider->registerCallback(callback, &result).isOk());
    DataIPC request;
    request.command = "callbackInfo";
    DataIPC reply = echo(request);
    EXPECT_EQ(int32_t{ICameraLORCallback::version}, reply.sequence);
    EXPECT_EQ(ICameraLORCallback::hash, reply.message);
    EXPECT_TRUE(callback->takeRequests().empty());
    ASSERT_TRUE(provider->unregisterCallback(callback, &result).isOk());
}

TEST_F(ProviderIpcTest, ConcurrentCallsKeepTheirOwnReplies) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 20;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                DataIPC request;
                request.command = "echo";
                request.sequence = t * 1000 + i;
                request.payload.assign(static_cast<size_t>(i + 1), static_cast<uint8_t>(t));
                DataIPC reply;
                if (!provider->submitRequest(request, &reply).isOk() ||
                    reply.sequence != request.sequence || reply.payload != request.payload) {
                    mismatches++;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, mismatches.load());
}

// Replies a faulty service could send: each fails with an error status, never a crash, and the
// same service process still answers the next call on its well-formed provider.
class MalformedReplyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedReplyTest, FailsWithAnErrorStatus) {
    ndk::SpAIBinder binder(AServiceManager_waitForService(kBrokenInstance));
    std::shared_ptr<IZuboCameraProvider> broken = IZuboCameraProvider::fromBinder(binder);
    ASSERT_NE(nullptr, broken);
    DataIPC request;
    request.command = GetParam();
    DataIPC reply;
    ndk::ScopedAStatus status = broken->submitRequest(request, &reply);
    EXPECT_FALSE(status.isOk());
    EXPECT_EQ(EX_TRANSACTION_FAILED, status.getExceptionCode());
    EXPECT_NE(STATUS_OK, status.getStatus());

    int32_t version = 0;
    EXPECT_FALSE(broken->getInterfaceVersion(&version).isOk());
    std::string hash;
    EXPECT_FALSE(broken->getInterfaceHash(&hash).isOk());

    std::shared_ptr<IZuboCameraProvider> good = IZuboCameraProvider::fromBinder(
            ndk::SpAIBinder(AServiceManager_waitForService(TestProvider::kInstance)));
    ASSERT_NE(nullptr, good);
    std::string text;
    EXPECT_TRUE(good->getVersionString(&text).isOk());
    EXPECT_EQ(TestProvider::kVersionString, text);
}

INSTANTIATE_TEST_SUITE_P(Replies, MalformedReplyTest,
                         ::testing::Values("nullReply", "truncatedReply", "negativeSize",
                                           "noStatus"));

}  // namespace

ZUBO_TEST_SERVICE(testProvider) {
    TestProvider::serve();
}

int main(int argc, char** argv) {
    // The launcher is forked before this process starts any thread; one provider serves the
    // whole run.
    zubo::testing::ServiceLauncher::start();
    if (zubo::testing::ServiceLauncher::instance().launch("testProvider") < 0) return 1;
    ABinderProcess_startThreadPool();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
