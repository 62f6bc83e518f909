// Failures made to happen on purpose: an allocation that fails, a dup that fails, a host callback
// that throws. Inside the library's own steps, the library logs each under its tag and goes on as
// for a failed call; nothing leaves it as an exception, and the host process survives. Inside a
// binder call, an allocation failure has crossed code built without exceptions: the library logs
// it at fatal priority and the process aborts. This program's own operator new, dup and
// AIBinder_associateClass take the place of the system's and the runtime's for the library.
#include <android/binder_ibinder.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "ConnectorTestBase.h"
#include "FreshDeathTest.h"
#include "RecordingCallback.h"
#include "connector/DeathCookie.h"
#include "connector/NoticeGate.h"

namespace zubo::test {
namespace {

// An allocation of exactly this many bytes fails once (0: none).
std::atomic<size_t> failAllocationOf{0};
// The dup this many calls from now fails (1: the next one; 0: none), as it does in a host at its
// descriptor limit.
std::atomic<int> failDupNumber{0};
// The next AIBinder_associateClass, once it has returned, arms failAllocationOf with this size
// (0: none).
std::atomic<size_t> failAfterAssociateClass{0};
// Allocations of this thread while counting.
thread_local bool tCounting = false;
thread_local int tAllocations = 0;

}  // namespace
}  // namespace zubo::test

void* operator new(size_t size) {
    if (zubo::test::tCounting) zubo::test::tAllocations++;
    size_t armed = zubo::test::failAllocationOf.load();
    if (armed != 0 && size == armed &&
        zubo::test::failAllocationOf.compare_exchange_strong(armed, 0)) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The other forms: ReplacedOperatorNew.cpp.

extern "C" int dup(int fd) {
    using Dup = int (*)(int);
    static const auto real = reinterpret_cast<Dup>(dlsym(RTLD_NEXT, "dup"));
    int remaining = zubo::test::failDupNumber.load();
    while (remaining > 0) {
        if (zubo::test::failDupNumber.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining > 1) break;
            errno = EMFILE;
            return -1;
        }
    }
    return real(fd);
}

// The proxy's class is associated inside IZuboCameraProvider::fromBinder, the last binder call of
// the lookup: what the connect step allocates next is its own.
extern "C" bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
    using Associate = bool (*)(AIBinder*, const AIBinder_Class*);
    static const auto real =
            reinterpret_cast<Associate>(dlsym(RTLD_NEXT, "AIBinder_associateClass"));
    const bool associated = real(binder, clazz);
    if (size_t size = zubo::test::failAfterAssociateClass.exchange(0); size != 0) {
        zubo::test::failAllocationOf = size;
    }
    return associated;
}

extern "C" int32_t submitZuboCameraProviderLORClient(const std::string&, const std::vector<uint8_t>&,
                                                     const std::vector<int32_t>&,
                                                     std::vector<uint8_t>&, std::vector<int32_t>&);

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

constexpr size_t kPoisonedSize = 3 * 1024 * 1024 + 7;
// Small enough for a reply to fit in the transaction buffer, and a size nothing else allocates.
constexpr size_t kPoisonedReplySize = 700 * 1024 + 13;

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
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], kSubmitE);
    EXPECT_EQ(seen[1], "submit to kmx aidl threw std::bad_alloc");
    // Connected: the line names the proxy, not a null pointer.
    EXPECT_EQ(seen[2].rfind("submit to kmx aidl failed ", 0), 0u);
    EXPECT_NE(seen[2], "submit to kmx aidl failed " + pointerText(nullptr));
    EXPECT_EQ(seen[3], submitWhy("the request could not be built: std::bad_alloc thrown"));
    EXPECT_EQ(seen[4], kSubmitX);
    EXPECT_EQ(requests(connector), before + 1) << "nothing was sent";
}

// A reply descriptor that cannot be copied for the host fails the whole submission: the copies
// already made are closed again, and the host's outputs stay as they were.
TEST_F(FailureTest, ReplyDescriptorThatCannotBeDuplicatedHandsBackNothing) {
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    log.clear();
    std::vector<uint8_t> out = bytes("before");
    std::vector<int32_t> outFds{7, 7, 7};
    const int descriptors = openDescriptorCount();
    failDupNumber = 2;
    // The provider answers "fds" with as many descriptors as the payload's first byte says.
    connector.submitToKmx("fds", {3}, {}, out, outFds);
    EXPECT_EQ(failDupNumber.load(), 0);
    EXPECT_EQ(text(out), "before");
    EXPECT_EQ(outFds, (std::vector<int32_t>{7, 7, 7}));
    EXPECT_EQ(openDescriptorCount(), descriptors);
    const std::vector<std::string> seen = messages();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], kSubmitE);
    EXPECT_EQ(seen[1].rfind("submit to kmx aidl failed 0x", 0), 0u);
    EXPECT_THAT(seen[2], ::testing::MatchesRegex(submitWhy(
                                 "reply descriptor 2 of 3 \\(fd [0-9]+\\) could not be copied: " +
                                 std::string(strerror(EMFILE)) + " \\(errno " +
                                 std::to_string(EMFILE) + "\\)")));
    EXPECT_EQ(seen[3], kSubmitX);
    // Nothing else was spoilt: the next request gets its descriptors.
    connector.submitToKmx("fds", {2}, {}, out, outFds);
    ASSERT_EQ(outFds.size(), 2u);
    EXPECT_EQ(contentsOf(outFds[0]), "fd0");
    EXPECT_EQ(contentsOf(outFds[1]), "fd1");
    for (int fd : outFds) close(fd);
}

// The library's own allocation in the connect step (a death link's cookie, made once the lookup
// has found the service) fails: logged as a failed connect, no proxy kept, and the next call
// looks the service up again.
TEST_F(FailureTest, ConnectStepThatCannotAllocateIsAFailedConnect) {
    Connector connector(nullptr);
    failAfterAssociateClass = sizeof(DeathCookie);
    connector.connectZuboCameraProvider();
    EXPECT_EQ(failAfterAssociateClass.load(), 0u);
    EXPECT_EQ(failAllocationOf.load(), 0u);  // the cookie's allocation was made, and failed
    EXPECT_EQ(lines(), (std::vector<std::string>{
                               std::to_string(ANDROID_LOG_DEBUG) + ":" + kConnect,
                               std::to_string(ANDROID_LOG_ERROR) +
                                       ":connect ZuboCameraProvider aidl threw std::bad_alloc",
                               std::to_string(ANDROID_LOG_ERROR) + ":" + kConnectFailed,
                               std::to_string(ANDROID_LOG_ERROR) + ":" +
                                       connectWhy("std::bad_alloc thrown")}));
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 0);

    log.clear();
    EXPECT_EQ(submitText(connector, "echo", "again"), "again");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kSubmitE, kConnect, kConnectSucceeded, kSubmitX}));
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 2);
}

[[noreturn]] void submitWithAReplyThatCannotBeAllocated() {
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the abort is expected: no core file
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    // The provider answers an unknown command with it, a zero byte and the payload.
    const std::vector<uint8_t> payload(kPoisonedReplySize - 7, 'p');
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    failAllocationOf = kPoisonedReplySize;
    connector.submitToKmx("poison", payload, {}, out, outFds);
    std::fprintf(stderr, "the submission returned, with %zu bytes\n", out.size());
    std::_Exit(0);
}

// An allocation inside the provider call itself (the generated code reading the reply's payload)
// has crossed code built without exceptions: not resumed from, whatever the library's fences
// would do with it. Runs in a process of its own, which the abort ends.
TEST_F(FailureTest, AllocationFailureInsideTheProviderCallAbortsWithAFatalLine) {
    zubo::testing::useFreshDeathTestProcesses();
    EXPECT_EXIT(submitWithAReplyThatCannotBeAllocated(), ::testing::KilledBySignal(SIGABRT),
                "submit to kmx aidl threw std::bad_alloc inside binder, whose state is now "
                "unknown");
}

// What a host callback may throw: an exception, or anything else.
struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    const char* logged;  // what the fence's line says it threw

    friend void PrintTo(const ThrowCase& c, std::ostream* os) {
        *os << c.name;
    }
};

const std::vector<ThrowCase> kThrowCases = {
        {"StdException", [] { throw std::runtime_error("host failure"); }, "host failure"},
        {"NotAnException", [] { throw 42; }, "an unknown exception"},
};

class HostThrowTest : public FailureTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(HostThrowTest, InACallbackIsLoggedAndAnswersEmpty) {
    int handedOver = -1;
    std::atomic<int> called{0};
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        called++;
        outCommand = "half";
        outData = bytes("done");
        handedOver = memfdWith("handed over");
        outFds.push_back(handedOver);
        GetParam().raise();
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
    EXPECT_THAT(messages(),
                ::testing::Contains(std::string("KMX callback threw ") + GetParam().logged));
    // What the host handed over before throwing was closed, not leaked.
    ASSERT_GE(handedOver, 0);
    EXPECT_EQ(fcntl(handedOver, F_GETFD), -1);

    // The process and the connection go on.
    EXPECT_EQ(submitText(connector, "echo", "still here"), "still here");
}

TEST_P(HostThrowTest, InTheDeathNoticeIsLogged) {
    RecordingCallback host([](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                              std::vector<int32_t>&) {
        if (call.command == kServiceDied) GetParam().raise();
    });
    Connector connector(&host);
    connector.setCallbackToKmx(&host);
    ASSERT_TRUE(connector.hasSetCallback());
    stopProvider();
    ASSERT_TRUE(waitForMessage(std::string("death notice threw ") + GetParam().logged));
    EXPECT_FALSE(connector.hasSetCallback());

    startProvider();
    EXPECT_EQ(submitText(connector, "echo", "back"), "back");
}

INSTANTIATE_TEST_SUITE_P(Throws, HostThrowTest, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the lines it is given, allocating nothing.
std::atomic<int> gCountedLines{0};
#ifdef ZUBO_LIBLOG_LOGGER_DATA
void countLine(const struct __android_logger_data*, const char*) {
    gCountedLines++;
}
#else
void countLine(const struct __android_log_message*) {
    gCountedLines++;
}
#endif

// A death notice runs on a binder thread outside the library's fences: the gate it passes and
// the connector's handling of a death allocate nothing (here with no proxy to unlink and no host
// to tell, whose steps are binder's and fenced).
TEST(DeathNoticeAllocationTest, GateAndDeathHandlingAllocateNothing) {
    NoticeGate gate;
    CameraProviderConnectorAidl connector(nullptr);
    __android_log_set_logger(countLine);
    tCounting = true;
    {
        NoticeGate::Notice notice(gate);
        connector.cameraProviderDied();
    }
    tCounting = false;
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(gCountedLines.load(), 1);  // "aidl camera provider died! cookie"
    EXPECT_FALSE(connector.hasSetCallback());
}

}  // namespace
}  // namespace zubo::test
