// Failures inside the library's own steps, made to happen on purpose: an allocation that fails,
// a dup that fails, a host callback that throws. The library logs each under its tag and goes
// on as for a failed call; nothing leaves it as an exception, and the host process survives.
// This program's own operator new and dup take the place of the system's for the library.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

// An allocation of exactly this many bytes fails once (0: none).
std::atomic<size_t> failAllocationOf{0};
// The next this many calls of dup fail.
std::atomic<int> failDups{0};

}  // namespace
}  // namespace zubo::test

void* operator new(size_t size) {
    size_t armed = zubo::test::failAllocationOf.load();
    if (armed != 0 && size == armed &&
        zubo::test::failAllocationOf.compare_exchange_strong(armed, 0)) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
// Every scalar form is replaced, so that each allocation is freed by its own allocator's pair.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

extern "C" int dup(int fd) {
    using Dup = int (*)(int);
    static const auto real = reinterpret_cast<Dup>(dlsym(RTLD_NEXT, "dup"));
    int remaining = zubo::test::failDups.load();
    while (remaining > 0) {
        if (zubo::test::failDups.compare_exchange_weak(remaining, remaining - 1)) {
            errno = EMFILE;
            return -1;
        }
    }
    return real(fd);
}

extern "C" int32_t submitZuboCameraProviderLORClient(const std::string&, const std::vector<uint8_t>&,
                                                     const std::vector<int32_t>&,
                                                     std::vector<uint8_t>&, std::vector<int32_t>&);

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

constexpr size_t kPoisonedSize = 3 * 1024 * 1024 + 7;

class FailureTest : public ConnectorTestBase {
  protected:
    void SetUp() override {
        ConnectorTestBase::SetUp();
        startProvider();
    }
    // Requests the provider has served, this one included (its "stats" answer is
    // "<registrations> <requests>").
    int requests(Connector& connector) {
        const std::string stats = submitText(connector, "stats");
        return std::atoi(stats.substr(stats.find(' ') + 1).c_str());
    }
};

TEST_F(FailureTest, EntryPointCannotSplitItsDataLogsAndReturnsZero) {
    std::vector<uint8_t> data = bytes(std::string("echo\0", 5));
    data.resize(data.size() + kPoisonedSize, 'p');
    std::vector<uint8_t> out = bytes("before");
    std::vector<int32_t> outFds{9};
    failAllocationOf = kPoisonedSize;
    EXPECT_EQ(submitZuboCameraProviderLORClient("submitToKmx", data, {}, out, outFds), 0);
    EXPECT_EQ(failAllocationOf.load(), 0u);  // the poisoned allocation was made, and failed
    EXPECT_EQ(text(out), "before");
    EXPECT_EQ(outFds, std::vector<int32_t>{9});
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"submit submitToKmx " + std::to_string(data.size()) + " 0",
                                        "submitToKmx threw std::bad_alloc"}));
}

TEST_F(FailureTest, RequestThatCannotBeBuiltIsAFailedSubmission) {
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    const int before = requests(connector);
    log.clear();
    std::vector<uint8_t> out = bytes("before");
    std::vector<int32_t> outFds{9};
    const std::vector<uint8_t> payload(kPoisonedSize, 'p');
    failAllocationOf = kPoisonedSize;
    connector.submitToKmx("echo", payload, {}, out, outFds);
    EXPECT_EQ(text(out), "before");
    EXPECT_EQ(outFds, std::vector<int32_t>{9});
    const std::vector<std::string> seen = messages();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], kSubmitE);
    EXPECT_EQ(seen[1], "submit to kmx aidl threw std::bad_alloc");
    // Connected: the line names the proxy, not a null pointer.
    EXPECT_EQ(seen[2].rfind("submit to kmx aidl failed ", 0), 0u);
    EXPECT_NE(seen[2], "submit to kmx aidl failed " + pointerText(nullptr));
    EXPECT_EQ(seen[3], kSubmitX);
    EXPECT_EQ(requests(connector), before + 1) << "nothing was sent";
}

TEST_F(FailureTest, ReplyDescriptorThatCannotBeDuplicatedGivesMinusOne) {
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    log.clear();
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds{7, 7, 7};
    failDups = 1;
    // The provider answers "fds" with as many descriptors as the payload's first byte says.
    connector.submitToKmx("fds", {2}, {}, out, outFds);
    EXPECT_EQ(failDups.load(), 0);
    // The request itself went through: its reply is whole, and nothing failed but the dup.
    EXPECT_EQ(text(out), "fds");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kSubmitE, kSubmitX}));
    ASSERT_EQ(outFds.size(), 2u);
    EXPECT_EQ(outFds[0], -1);
    EXPECT_GE(outFds[1], 0);
    if (outFds[1] >= 0) close(outFds[1]);
}

TEST_F(FailureTest, HostThatThrowsInACallbackIsLoggedAndAnswersEmpty) {
    int handedOver = -1;
    std::atomic<int> called{0};
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        called++;
        outCommand = "half";
        outData = bytes("done");
        handedOver = memfdWith("handed over");
        outFds.push_back(handedOver);
        throw std::runtime_error("host failure");
    });
    Connector connector(&host);
    connector.setCallbackToKmx(&host);
    ASSERT_TRUE(connector.hasSetCallback());
    log.clear();

    // The provider calls the host back and replies with what the host answered.
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    connector.submitToKmx("callback-describe", bytes("ping"), {}, out, outFds);
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ(text(out), "") << "an empty answer, as from no host";
    EXPECT_TRUE(outFds.empty());
    EXPECT_THAT(messages(), ::testing::Contains("KMX callback threw host failure"));
    // What the host handed over before throwing was closed, not leaked.
    ASSERT_GE(handedOver, 0);
    EXPECT_EQ(fcntl(handedOver, F_GETFD), -1);

    // The process and the connection go on.
    EXPECT_EQ(submitText(connector, "echo", "still here"), "still here");
}

TEST_F(FailureTest, HostThatThrowsInTheDeathNoticeIsLogged) {
    RecordingCallback host([](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                              std::vector<int32_t>&) {
        if (call.command == kServiceDied) throw std::runtime_error("no more provider");
    });
    Connector connector(&host);
    connector.setCallbackToKmx(&host);
    ASSERT_TRUE(connector.hasSetCallback());
    stopProvider();
    ASSERT_TRUE(waitForMessage("death notice threw no more provider"));
    EXPECT_FALSE(connector.hasSetCallback());

    startProvider();
    EXPECT_EQ(submitText(connector, "echo", "back"), "back");
}

}  // namespace
}  // namespace zubo::test
