// Objects in a parcel that came from a peer: a raw fake service answers a call with a reply whose
// data names one descriptor or binder more than once. Only the first position counts; every
// other read fails, so one descriptor sent cannot become many in the receiver. What the receiver
// holds is close-on-exec.
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "wire/Wire.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// A reference to object `index` as the stand-in writes it into parcel data.
void appendReference(std::vector<int32_t>* words, int32_t index) {
    words->push_back(1);  // present
    words->push_back(index);
}

// A fake service on a raw socket, published under a fresh name, with one proxy connected to it.
class ReceivedObjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ABinderProcess_startThreadPool();
        static std::atomic<int> counter{0};
        const std::string name = "raw-objects-" + std::to_string(counter++);
        path = entryPath(ServiceLauncher::registryDir(), name);
        listener = listenRaw(path, 4);
        ASSERT_GE(listener, 0);
        proxy = lookUpRawService(listener, name, &peer);
        ASSERT_GE(peer, 0);
        ASSERT_NE(proxy.get(), nullptr);
        ASSERT_TRUE(associateRawService(proxy.get(), peer, echoClass()));
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        proxy = ndk::SpAIBinder();
        if (listener >= 0) close(listener);
        unlink(path.c_str());
    }

    // Makes one call through the proxy and answers it from the fake service with a reply of
    // `words` as data, `objects` and `fds`. Returns the reply parcel the caller got.
    ndk::ScopedAParcel callAndAnswer(const std::vector<int32_t>& words,
                                     const std::vector<wire::Object>& objects,
                                     const std::vector<int>& fds) {
        auto reply = std::async(std::launch::async, [this] {
            AParcel* in = nullptr;
            AParcel* out = nullptr;
            binder_status_t status = AIBinder_prepareTransaction(proxy.get(), &in);
            if (status == STATUS_OK) {
                status = AIBinder_transact(proxy.get(), FIRST_CALL_TRANSACTION, &in, &out, 0);
            }
            EXPECT_EQ(status, STATUS_OK);
            return ndk::ScopedAParcel(out);
        });
        wire::Frame request;
        const char* why = nullptr;
        EXPECT_EQ(wire::readFrame(peer, &request, &why, false), wire::ReadResult::Ok) << why;
        wire::Header header = wire::makeHeader(wire::Type::Reply);
        header.txid = request.header.txid;
        header.code = static_cast<uint32_t>(STATUS_OK);
        header.dataSize = static_cast<uint32_t>(words.size() * sizeof(int32_t));
        header.objectCount = static_cast<uint32_t>(objects.size());
        header.fdCount = static_cast<uint32_t>(fds.size());
        EXPECT_TRUE(wire::writeFrame(peer, header, reinterpret_cast<const uint8_t*>(words.data()),
                                     objects.data(), fds.data()));
        if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no reply";
            close(peer);  // the call fails, so the future can finish
            peer = -1;
        }
        return reply.get();
    }

    std::string path;
    int listener = -1;
    int peer = -1;
    ndk::SpAIBinder proxy;
};

const wire::Object kFdObject = {static_cast<uint32_t>(wire::ObjectType::Fd), 0, 0};
const wire::Object kBinderObject = {static_cast<uint32_t>(wire::ObjectType::SenderBinder), 0, 5};

struct Case {
    const char* name;
    wire::Object object;
    binder_status_t (*read)(const AParcel*);

    friend void PrintTo(const Case& c, std::ostream* os) {
        *os << c.name;
    }
};

const Case kCases[] = {
        {"descriptor", kFdObject,
         [](const AParcel* p) {
             ndk::ScopedFileDescriptor fd;
             return ndk::AParcel_readRequiredParcelFileDescriptor(p, &fd);
         }},
        {"binder", kBinderObject,
         [](const AParcel* p) {
             ndk::SpAIBinder binder;
             return ndk::AParcel_readRequiredStrongBinder(p, &binder);
         }},
};

class ObjectNamedTwiceTest : public ReceivedObjectsTest,
                             public ::testing::WithParamInterface<Case> {};

TEST_P(ObjectNamedTwiceTest, OnlyTheFirstPositionReads) {
    std::vector<int32_t> words;
    appendReference(&words, 0);
    appendReference(&words, 0);
    ndk::ScopedFileDescriptor devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const bool isFd = GetParam().object.type == kFdObject.type;
    ndk::ScopedAParcel reply = callAndAnswer(
            words, {GetParam().object}, isFd ? std::vector<int>{devNull.get()} : std::vector<int>{});
    ASSERT_NE(reply.get(), nullptr);
    EXPECT_EQ(GetParam().read(reply.get()), STATUS_OK);
    EXPECT_EQ(GetParam().read(reply.get()), STATUS_BAD_VALUE);
    EXPECT_EQ(AParcel_getDataPosition(reply.get()), 8);
    // The first position reads again after rewinding, as on a device.
    ASSERT_EQ(AParcel_setDataPosition(reply.get(), 0), STATUS_OK);
    EXPECT_EQ(GetParam().read(reply.get()), STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectNamedTwiceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(ReceivedObjectsTest, OneDescriptorNamedThousandsOfTimesIsNotMultiplied) {
    constexpr int32_t kTimes = 5000;
    std::vector<int32_t> words{kTimes};
    for (int32_t i = 0; i < kTimes; i++) appendReference(&words, 0);
    ndk::ScopedFileDescriptor devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ndk::ScopedAParcel reply = callAndAnswer(words, {kFdObject}, {devNull.get()});
    ASSERT_NE(reply.get(), nullptr);
    const int received = openFdCount();
    std::vector<ndk::ScopedFileDescriptor> fds;
    EXPECT_EQ(ndk::AParcel_readVector(reply.get(), &fds), STATUS_BAD_VALUE);
    fds.clear();
    EXPECT_EQ(openFdCount(), received);
}

TEST_F(ReceivedObjectsTest, ReceivedDescriptorsAreCloseOnExec) {
    int inheritable = open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    std::vector<int32_t> words;
    appendReference(&words, 0);
    const std::set<int> before = openFds();
    ndk::ScopedAParcel reply = callAndAnswer(words, {kFdObject}, {inheritable});
    ASSERT_NE(reply.get(), nullptr);
    ndk::ScopedFileDescriptor read;
    ASSERT_EQ(ndk::AParcel_readRequiredParcelFileDescriptor(reply.get(), &read), STATUS_OK);
    // New since the call: the copy the reply holds and the one just read.
    std::vector<int> added;
    for (int fd : openFds()) {
        if (before.count(fd) == 0) added.push_back(fd);
    }
    EXPECT_EQ(added.size(), 2u);
    for (int fd : added) EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
    close(inheritable);
}

}  // namespace
