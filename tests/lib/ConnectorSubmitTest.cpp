// Request submission through the connector.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ConnectorTestBase.h"
#include "MalformedReplyProvider.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

// Drives requests through a connector to a provider in another process and checks what arrives,
// what comes back, what is logged and which descriptors stay open. The fixture starts the provider
// but leaves the connector unconnected, so a test's first submission also connects. Tests that
// compare exact log lines or descriptor counts therefore connect first and then take their
// baseline or clear the log. The provider's replies serve as the probe: "echo" returns payload and
// descriptors, "stats" returns counters, and an unknown command is sent back with its payload.
std::string submitFailed(const void* proxy) {
    return "submit to kmx aidl failed " + pointerText(proxy);
}

class ConnectorSubmitTest : public ConnectorTestBase {
  protected:
    void SetUp() override {
        ConnectorTestBase::SetUp();
        startProvider();
    }
    // The provider's "<registrations> <requests>" counters.
    std::string stats() {
        // This request is counted too, so the first call on a fresh provider gives "0 1", and one
        // other request between two calls makes the second give "0 3".
        return submitText(connector, "stats");
    }

    // Still alive when TearDown kills the provider, because gtest destroys the fixture after
    // TearDown; a death notice can thus reach it.
    Connector connector{nullptr};
};

TEST_F(ConnectorSubmitTest, ConnectedSuccessLogsEntryAndExitOnly) {
    connector.connectZuboCameraProvider();
    // Drops the connect lines, which would otherwise come before the entry line in the exact
    // comparison.
    log.clear();
    EXPECT_EQ(submitText(connector, "echo", "abc"), "abc");
    EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, kSubmitX}));
}

TEST_F(ConnectorSubmitTest, FirstSubmissionConnectsBetweenEntryAndExit) {
    EXPECT_EQ(submitText(connector, "echo", "abc"), "abc");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kSubmitE, kConnect, kConnectSucceeded, kSubmitX}));
}

TEST_F(ConnectorSubmitTest, CommandAndPayloadArriveByteForByte) {
    // Unknown commands come back as command, zero byte, payload.
    const std::string payload("a\0b\xff", 4);
    // The explicit lengths keep the zero bytes, where a plain literal would be cut at the first
    // one: 12 characters of command plus the zero make 13, followed by the 4 payload bytes.
    EXPECT_EQ(submitText(connector, "some.command", payload),
              std::string("some.command\0", 13) + payload);
    EXPECT_EQ(submitText(connector, "reflect", ""), std::string("reflect\0", 8));
}

// How the reply lands in the caller's vectors.
struct UnpackCase {
    const char* name;
    const char* command;
    std::string payload;
    std::string outDataBefore;
    // How many open memfds the caller's vector holds before the call.
    size_t outFdsBefore;
    std::string outDataAfter;
    std::vector<std::string> outFdContentsAfter;  // empty: outFds untouched

    friend void PrintTo(const UnpackCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class ConnectorUnpackTest : public ConnectorSubmitTest,
                            public ::testing::WithParamInterface<UnpackCase> {};

// Fills both output vectors with old content, submits once, and compares them with what the reply
// should leave. A reply without descriptors must leave the caller's numbers in place; a reply with
// some must replace the whole list, whatever its earlier length.
TEST_P(ConnectorUnpackTest, ReplyReplacesOnlyWhatItCarries) {
    const UnpackCase& c = GetParam();
    std::vector<uint8_t> outData = bytes(c.outDataBefore);
    std::vector<int32_t> outFds;
    for (size_t i = 0; i < c.outFdsBefore; ++i) {
        outFds.push_back(memfdWith("caller" + std::to_string(i)));
    }
    // The call may overwrite outFds, so the caller's numbers are kept here for the later checks
    // and for closing them.
    const std::vector<int32_t> callerFds = outFds;
    connector.connectZuboCameraProvider();
    // Read after connecting and after the caller's memfds are made, so that neither counts as a
    // change caused by the request.
    const int before = openDescriptorCount();

    connector.submitToKmx(c.command, bytes(c.payload), {}, outData, outFds);

    EXPECT_EQ(text(outData), c.outDataAfter);
    if (c.outFdContentsAfter.empty()) {
        EXPECT_EQ(outFds, callerFds);
    } else {
        ASSERT_EQ(outFds.size(), c.outFdContentsAfter.size());
        for (size_t i = 0; i < outFds.size(); ++i) {
            EXPECT_EQ(contentsOf(outFds[i]), c.outFdContentsAfter[i]);
        }
        // The reply's own descriptors are closed: only the duplicates were added.
        EXPECT_EQ(openDescriptorCount(), before + int(outFds.size()));
    }
    // The caller's old descriptors are never closed by the library.
    for (int fd : callerFds) {
        EXPECT_TRUE(isOpen(fd));
        close(fd);
    }
    for (int fd : outFds) {
        // When the reply carried no descriptors, outFds still holds the caller's numbers, closed
        // just above. Closing a number twice could hit a descriptor that another thread has opened
        // under it since.
        if (std::find(callerFds.begin(), callerFds.end(), fd) == callerFds.end()) close(fd);
    }
}

// For "fds" the single payload byte is the number of descriptors wanted, so '\2' brings back fd0
// and fd1. The "echo" cases shorten ten bytes to three and lengthen two to eleven, which shows
// that old data is neither kept nor appended to.
INSTANTIATE_TEST_SUITE_P(
        Replies, ConnectorUnpackTest,
        ::testing::Values(
                UnpackCase{"EmptyReplyLeavesBoth", "empty", "", "keep", 2, "keep", {}},
                UnpackCase{"ShorterPayloadShrinks", "echo", "xyz", "0123456789", 0, "xyz", {}},
                UnpackCase{"LongerPayloadGrows", "echo", "longer text", "ab", 0, "longer text", {}},
                UnpackCase{"TwoDescriptorsIntoFive",
                           "fds",
                           std::string(1, '\2'),
                           "",
                           5,
                           "fds",
                           {"fd0", "fd1"}},
                UnpackCase{"DescriptorsIntoNone",
                           "fds",
                           std::string(1, '\3'),
                           "old",
                           0,
                           "fds",
                           {"fd0", "fd1", "fd2"}}),
        [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectorSubmitTest, EmptyDataIsStillSent) {
    EXPECT_EQ(stats(), "0 1");
    EXPECT_EQ(submitText(connector, "ping", ""), std::string("ping\0", 5));
    // Two counters calls and the empty "ping" make three, so a request without payload was not
    // skipped.
    EXPECT_EQ(stats(), "0 3");
}

TEST_F(ConnectorSubmitTest, CallerDescriptorsAreForwardedAsDuplicates) {
    int a = memfdWith("first");
    int b = memfdWith("second");
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    connector.submitToKmx("echo", bytes("x"), {a, b}, out, outFds);
    ASSERT_EQ(outFds.size(), 2u);
    EXPECT_EQ(contentsOf(outFds[0]), "first");
    EXPECT_EQ(contentsOf(outFds[1]), "second");
    // A different number shows that the caller gets a new descriptor for the same content instead
    // of its own one back.
    EXPECT_NE(outFds[0], a);
    EXPECT_TRUE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
    // The returned descriptors belong to the caller, so the test closes them along with its own
    // two.
    for (int fd : {a, b, outFds[0], outFds[1]}) close(fd);
}

// The copies the library makes of the caller's descriptors are its own: a host that forks and
// execs meanwhile must not pass them on. The provider calls back during the request, while the
// copies exist, and the host looks at every descriptor it has for the same file.
TEST_F(ConnectorSubmitTest, CopiesOfCallerDescriptorsAreCloseOnExec) {
    const int original = memfdWith("carried");  // the host's own; not close-on-exec
    struct stat wanted {};
    // Device and inode identify the file behind a descriptor, so the callback can recognise
    // duplicates whatever numbers they got.
    ASSERT_EQ(fstat(original, &wanted), 0);
    std::vector<int> copies;
    bool copiesInheritable = false;
    RecordingCallback host(
            [&](const CallbackCall&, std::string&, std::vector<uint8_t>&, std::vector<int32_t>&) {
                for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                    const int fd = std::atoi(entry.path().filename().c_str());
                    struct stat st {};
                    // The original is left out because it is inheritable on purpose and would set
                    // the flag by itself. A listed number may also have been closed by the time
                    // fstat looks at it.
                    if (fd == original || fstat(fd, &st) != 0) continue;
                    if (st.st_dev != wanted.st_dev || st.st_ino != wanted.st_ino) continue;
                    copies.push_back(fd);
                    // Close-on-exec belongs to each descriptor and not to the open file, so a
                    // duplicate does not take it over from its source and has to be checked
                    // itself.
                    if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) copiesInheritable = true;
                }
            });
    // Declared after the host and the variables its handler captures, so it is destroyed before
    // them.
    Connector withHost(&host);
    withHost.setCallbackToKmx(&host);
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    withHost.submitToKmx("callback", bytes("x"), {original}, out, outFds);
    // Without a match the handler would leave the flag false and the next check would pass without
    // having tested anything.
    EXPECT_FALSE(copies.empty()) << "the callback ran while the request's copies existed";
    EXPECT_FALSE(copiesInheritable);
    for (int fd : outFds) close(fd);
    close(original);
}

TEST_F(ConnectorSubmitTest, UnduplicableCallerDescriptorSendsNothing) {
    connector.connectZuboCameraProvider();
    ASSERT_EQ(stats(), "0 1");
    int a = memfdWith("first");
    // Not a descriptor at all: a closed number could be reused by another thread meanwhile.
    const int closed = -1;
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds{a};
    log.clear();
    connector.submitToKmx("echo", bytes("x"), {a, closed}, out, outFds);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(outFds, std::vector<int32_t>{a});
    const auto logged = messages();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], kSubmitE);
    EXPECT_EQ(logged[1].rfind("submit to kmx aidl failed ", 0), 0u);
    EXPECT_NE(logged[1], submitFailed(nullptr));
    EXPECT_EQ(logged[2], submitWhy("request descriptor 2 of 2 (fd -1) could not be copied: " +
                                   std::string(strerror(EBADF)) + " (errno " +
                                   std::to_string(EBADF) + ")"));
    EXPECT_EQ(logged[3], kSubmitX);
    // The failed request never reached the provider.
    EXPECT_EQ(stats(), "0 2");
    close(a);
}

TEST_F(ConnectorSubmitTest, ErrorStatusIsLoggedAndLeavesOutputs) {
    connector.connectZuboCameraProvider();
    log.clear();
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds;
    connector.submitToKmx("fail", {}, {}, out, outFds);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_TRUE(outFds.empty());
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(
            logged[1].rfind(std::to_string(ANDROID_LOG_ERROR) + ":submit to kmx aidl failed 0x", 0),
            0u);
    EXPECT_EQ(logged[2], std::to_string(ANDROID_LOG_ERROR) + ":" + submitWhy(kWhyFailCommand));
}

TEST_F(ConnectorSubmitTest, NoProxyLogsNullAndCallsNothing) {
    startProvider(Service::wrongInterface);
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds;
    connector.submitToKmx("echo", bytes("x"), {}, out, outFds);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, kConnect, kConnectFailed,
                                                    connectWhy(kWhyWrongInterface),
                                                    submitFailed(nullptr),
                                                    submitWhy(notConnected(kWhyWrongInterface)),
                                                    kSubmitX}));
}

// A reply the interface code reads only in part fails the submission, and what was read of it is
// no reply: the host's outputs stay exactly as passed, and no descriptor of it stays open.
class UnreadableReplyTest : public ConnectorTestBase,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableReplyTest, HandsBackNothingAndSaysWhy) {
    startProvider(Service::malformedReplies);
    Connector connector(nullptr);
    connector.connectZuboCameraProvider();
    const int hostFd = memfdWith("host");
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds{hostFd};
    const int descriptors = openDescriptorCount();
    log.clear();

    connector.submitToKmx(GetParam(), {}, {}, out, outFds);

    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(outFds, std::vector<int32_t>{hostFd});
    EXPECT_EQ(openDescriptorCount(), descriptors);
    const std::vector<std::string> logged = lines();
    ASSERT_EQ(logged.size(), 4u);
    const std::string error = std::to_string(ANDROID_LOG_ERROR) + ":";
    EXPECT_EQ(logged[1].rfind(error + "submit to kmx aidl failed 0x", 0), 0u);
    EXPECT_THAT(logged[2], ::testing::MatchesRegex(
                                   error + submitWhy("binder status STATUS_[A-Z_]+ \\(-[0-9]+\\); "
                                                     "the reply came but could not be read")));
    EXPECT_EQ(logged[3], std::to_string(ANDROID_LOG_DEBUG) + ":" + kSubmitX);
    close(hostFd);
}

INSTANTIATE_TEST_SUITE_P(Replies, UnreadableReplyTest,
                         ::testing::Values("index-past-objects", "null-descriptor",
                                           "binder-not-descriptor", "garbage-marker",
                                           "one-object-many-entries", "huge-count", "cut-short"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The same provider's well-formed reply gets through: the cases above fail for what they break.
TEST_F(ConnectorSubmitTest, WellFormedReplyOfTheHandWrittenProviderGetsThrough) {
    startProvider(Service::malformedReplies);
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    connector.submitToKmx(kWellFormed, {}, {}, out, outFds);
    EXPECT_EQ(text(out), "partial");
    ASSERT_EQ(outFds.size(), 1u);
    EXPECT_EQ(contentsOf(outFds[0]), "good fd");
    close(outFds[0]);
}

}  // namespace
}  // namespace zubo::test
