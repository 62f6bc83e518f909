// Bad input from a peer: a raw socket speaking broken frames loses its connection, and the
// process it talked to neither crashes nor leaks a descriptor.
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "EchoServiceTest.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "wire/Handshake.h"
#include "wire/Wire.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

using RawHeader = wire::Header;
using RawObject = wire::Object;

constexpr uint32_t kFdObject = static_cast<uint32_t>(wire::ObjectType::Fd);
constexpr uint32_t kReceiverBinder = static_cast<uint32_t>(wire::ObjectType::ReceiverBinder);
constexpr uint32_t kTransaction = static_cast<uint32_t>(wire::Type::Transaction);
constexpr uint32_t kReply = static_cast<uint32_t>(wire::Type::Reply);
constexpr uint32_t kRelease = static_cast<uint32_t>(wire::Type::Release);

// Sends bytes with count descriptors (of /dev/null) attached.
bool sendWithFds(int socket, const void* bytes, size_t size, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; i++) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    struct iovec iov = {const_cast<void*>(bytes), size};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (count > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    bool ok = sendmsg(socket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    for (int fd : fds) close(fd);
    return ok;
}

std::vector<uint8_t> frame(const RawHeader& header, const std::vector<uint8_t>& data = {},
                           const std::vector<RawObject>& objects = {}) {
    size_t objectBytes = objects.size() * sizeof(RawObject);
    std::vector<uint8_t> bytes(sizeof(header) + data.size() + objectBytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    if (!data.empty()) std::memcpy(bytes.data() + sizeof(header), data.data(), data.size());
    if (objectBytes > 0) {
        std::memcpy(bytes.data() + sizeof(header) + data.size(), objects.data(), objectBytes);
    }
    return bytes;
}

// Receives exactly size bytes, waiting for each part with a deadline.
bool receiveAll(int socket, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        struct pollfd pfd = {socket, POLLIN, 0};
        if (poll(&pfd, 1, 20000) != 1) return false;
        ssize_t n = recv(socket, static_cast<char*>(buffer) + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// True if the peer closes the socket (EOF) before the deadline.
bool closedByPeer(int socket) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd pfd = {socket, POLLIN, 0};
        if (poll(&pfd, 1, 1000) <= 0) continue;
        ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

struct BadInput {
    const char* name;
    // Writes the bad input to the raw socket.
    void (*send)(int socket);
    // What the service's runtime must say when it closes the connection.
    const char* reason;

    friend void PrintTo(const BadInput& c, std::ostream* os) {
        *os << c.name;
    }
};

// A well-formed transaction for the service's root object, to break one field of.
RawHeader header() {
    RawHeader h = {};
    h.magic = wire::kMagic;
    h.type = kTransaction;
    h.txid = 1;
    h.target = 1;
    h.code = FIRST_CALL_TRANSACTION;
    return h;
}

// The first 20 bytes of a header.
void sendHalfAHeader(int s) {
    RawHeader h = header();
    sendWithFds(s, &h, 20, 0);
}

// A header announcing 100 bytes of data, and 10 of them.
void sendHalfABody(int s) {
    RawHeader h = header();
    h.dataSize = 100;
    std::vector<uint8_t> bytes = frame(h, std::vector<uint8_t>(10, 0));
    sendWithFds(s, bytes.data(), bytes.size(), 0);
}

const BadInput kBadInputs[] = {
        {"badMagic",
         [](int s) {
             RawHeader h = header();
             h.magic = 0x12345678;
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "bad magic"},
        {"oversizeData",
         [](int s) {
             RawHeader h = header();
             h.dataSize = wire::kMaxData + 1;
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "data too large"},
        {"truncatedHeader",
         [](int s) {
             sendHalfAHeader(s);
             shutdown(s, SHUT_WR);
         },
         "connection closed inside a frame"},
        // Half a frame, then silence: given up on after the stall time-out, not waited for.
        {"truncatedHeaderThenSilence", sendHalfAHeader,
         "a frame stayed incomplete past the stall time-out"},
        {"truncatedBodyThenSilence", sendHalfABody,
         "a frame stayed incomplete past the stall time-out"},
        {"truncatedBody",
         [](int s) {
             sendHalfABody(s);
             shutdown(s, SHUT_WR);
         },
         "connection closed inside a frame"},
        {"undeclaredDescriptors",
         [](int s) {
             RawHeader h = header();
             sendWithFds(s, &h, sizeof(h), 3);
         },
         "descriptor count does not match the descriptors sent"},
        {"fewerDescriptorsThanDeclared",
         [](int s) {
             RawHeader h = header();
             h.objectCount = 2;
             h.fdCount = 2;
             std::vector<uint8_t> bytes = frame(h, {}, {{kFdObject, 0, 0}, {kFdObject, 0, 0}});
             sendWithFds(s, bytes.data(), bytes.size(), 1);
         },
         "descriptor count does not match the descriptors sent"},
        {"descriptorsInTheBody",
         [](int s) {
             RawHeader h = header();
             h.dataSize = 8;
             sendWithFds(s, &h, sizeof(h), 0);
             uint8_t body[8] = {};
             sendWithFds(s, body, sizeof(body), 2);
         },
         "descriptors sent outside a frame header"},
        {"unknownFrameType",
         [](int s) {
             RawHeader h = header();
             h.type = 9;  // no such type
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "unknown frame type"},
        {"transactionForUnknownObject",
         [](int s) {
             RawHeader h = header();
             h.target = 77;
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "a transaction for an object we never sent"},
        {"unknownObjectType",
         [](int s) {
             RawHeader h = header();
             h.objectCount = 1;
             std::vector<uint8_t> bytes = frame(h, {}, {{9, 0, 5}});  // no such object type
             sendWithFds(s, bytes.data(), bytes.size(), 0);
         },
         "unknown object type"},
        {"objectOfOursNeverSent",
         [](int s) {
             RawHeader h = header();
             h.objectCount = 1;
             std::vector<uint8_t> bytes = frame(h, {}, {{kReceiverBinder, 0, 99}});
             sendWithFds(s, bytes.data(), bytes.size(), 0);
         },
         "a parcel refers to an object we never sent"},
        // The descriptors after the object that fails it were handed to nothing: closed too.
        {"objectOfOursNeverSentBeforeDescriptors",
         [](int s) {
             RawHeader h = header();
             h.objectCount = 3;
             h.fdCount = 2;
             std::vector<uint8_t> bytes = frame(
                     h, {}, {{kReceiverBinder, 0, 99}, {kFdObject, 0, 0}, {kFdObject, 0, 0}});
             sendWithFds(s, bytes.data(), bytes.size(), 2);
         },
         "a parcel refers to an object we never sent"},
        {"replyToNoCall",
         [](int s) {
             RawHeader h = header();
             h.type = kReply;
             h.txid = 5;
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "a reply to no call of ours"},
        {"releaseOfReferencesNeverSent",
         [](int s) {
             RawHeader h = header();
             h.type = kRelease;
             h.target = 1;
             h.code = 5;
             sendWithFds(s, &h, sizeof(h), 0);
         },
         "a release of references we never sent"},
};

class MalformedPeerTest : public EchoServiceTest, public ::testing::WithParamInterface<BadInput> {
  protected:
    void SetUp() override {
        startEcho("malformed");
        // A peer that leaves a frame half sent is given up on soon.
        ASSERT_EQ(call(echo.get(), kStallTimeout,
                       [](AParcel* p) { return AParcel_writeInt32(p, 300); }),
                  STATUS_OK);
    }
};

TEST_P(MalformedPeerTest, ClosesTheConnectionWithoutCrashOrLeak) {
    int baseline = serviceFdCount();
    ASSERT_GT(baseline, 0);
    int raw = connectRaw(entryPath(ServiceLauncher::registryDir(), name));
    ASSERT_GE(raw, 0);
    GetParam().send(raw);
    EXPECT_TRUE(closedByPeer(raw));
    close(raw);
    // Closed for the fault it was sent, and said so.
    EXPECT_THAT(serviceErrors(),
                ::testing::HasSubstr(std::string("closing the connection to pid ") +
                                     std::to_string(getpid()) + ": " + GetParam().reason));
    // The service goes on, holding no descriptor from the bad peer.
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedPeerTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return info.param.name;
                         });

// A private lane carries one frame at a time, each answered before the next: bytes after a frame
// on it can only come from a broken peer.
class MalformedLaneTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("malformed-lane");
    }
};

TEST_F(MalformedLaneTest, BytesBeyondAFrameOnAPrivateLaneCloseTheConnection) {
    int baseline = serviceFdCount();
    ASSERT_GT(baseline, 0);
    const std::string entry = entryPath(ServiceLauncher::registryDir(), name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int primary = connectRaw(entry);
    ASSERT_GE(primary, 0);
    uint8_t token[handshake::kTokenSize];
    ASSERT_EQ(handshake::awaitHello(primary, deadline, token), handshake::Heard::Welcome);
    int lane = connectRaw(entry);
    ASSERT_GE(lane, 0);
    ASSERT_EQ(handshake::awaitHello(lane, deadline), handshake::Heard::Welcome);
    RawHeader join = wire::makeHeader(wire::Type::JoinLane);
    join.dataSize = wire::kTokenSize;
    std::vector<uint8_t> joining = frame(join, std::vector<uint8_t>(token, token + sizeof(token)));
    ASSERT_TRUE(sendWithFds(lane, joining.data(), joining.size(), 0));
    RawHeader accepted;
    ASSERT_TRUE(receiveAll(lane, &accepted, sizeof(accepted)));
    ASSERT_EQ(accepted.type, static_cast<uint32_t>(wire::Type::LaneAccepted));

    // A whole transaction and, in the same write, 8 bytes more.
    RawHeader h = header();
    h.code = kIdentity;
    std::vector<uint8_t> bytes = frame(h);
    bytes.resize(bytes.size() + 8, 0x5a);
    ASSERT_TRUE(sendWithFds(lane, bytes.data(), bytes.size(), 0));
    EXPECT_TRUE(closedByPeer(lane));
    EXPECT_TRUE(closedByPeer(primary));
    close(lane);
    close(primary);
    EXPECT_THAT(serviceErrors(),
                ::testing::HasSubstr("closing the connection to pid " + std::to_string(getpid()) +
                                     ": bytes beyond a frame where no other frame may follow"));
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

// The other direction: a fake service answers a client's call with garbage.
TEST(MalformedServiceTest, ClientCallFailsAndTheProxyDies) {
    ABinderProcess_startThreadPool();
    const std::string name = "fake-service";
    const std::string path = entryPath(ServiceLauncher::registryDir(), name);
    int listener = listenRaw(path, 4);
    ASSERT_GE(listener, 0);
    // The registry folder, opened at the first lookup, stays open for the process's life.
    EXPECT_EQ(AServiceManager_checkService("never-published"), nullptr);
    int baseline = openFdCount();

    int accepted = -1;
    ndk::SpAIBinder proxy = lookUpRawService(listener, name, &accepted);
    ASSERT_GE(accepted, 0);
    ASSERT_NE(proxy.get(), nullptr);
    auto ping = std::async(std::launch::async, [&] { return AIBinder_ping(proxy.get()); });
    RawHeader request;
    ASSERT_TRUE(receiveAll(accepted, &request, sizeof(request)));
    RawHeader reply = header();
    reply.type = kReply;
    reply.txid = request.txid;
    reply.dataSize = wire::kMaxData + 1;
    sendWithFds(accepted, &reply, sizeof(reply), 2);
    ASSERT_EQ(ping.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(ping.get(), STATUS_DEAD_OBJECT);
    EXPECT_FALSE(AIBinder_isAlive(proxy.get()));
    EXPECT_TRUE(closedByPeer(accepted));
    close(accepted);
    proxy = ndk::SpAIBinder();
    // Our side of the connection and the two descriptors it was sent are all closed (the count
    // may also drop below the baseline, as connections of earlier tests finish closing).
    EXPECT_TRUE(eventually([&] { return openFdCount() <= baseline; })) << openFdCount();
    close(listener);
    unlink(path.c_str());
}

}  // namespace
