// The command entry point, driven as a host would, against a provider in another process.
#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

// Calls the library's command entry point and checks its return codes, log lines and output
// vectors. No fixture here owns a connector: the entry point works on the one that
// getCameraProviderConnector also hands out, and that one outlasts a test. Expectations such as
// "no connector yet", "no registration yet" or an exact number of host calls therefore need a
// process in which no earlier test has used it. Since a registered host must outlive that
// connector too, tests that pass one use lastingHost().
int32_t call(const std::string& command, const std::string& data, const std::vector<int32_t>& fds,
             std::vector<uint8_t>& out, std::vector<int32_t>& outFds) {
    return submitZuboCameraProviderLORClient(command, bytes(data), fds, out, outFds);
}

// Drops the reply, for tests that need just the return code or the effect on the provider.
int32_t call(const std::string& command, const std::string& data = "") {
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    return call(command, data, {}, out, outFds);
}

// A host callback that is never destroyed: after a registration the library may call it until
// the process has exited, death notices racing the exit included.
RecordingCallback& lastingHost() {
    // The pointer is what keeps it alive: a static object would be destroyed during process exit.
    static RecordingCallback* host = new RecordingCallback();
    return *host;
}

class EntryPointTest : public ConnectorTestBase {
  protected:
    bool connectorCreated() const {
        // Infers the connector from its death recipient, which exists as soon as the connector
        // does, even before it has connected.
        return ABinderTesting_liveDeathRecipientCount() != 0;
    }
};

// Commands that are not one of the three, by case or by length.
class UnrecognisedTest : public EntryPointTest, public ::testing::WithParamInterface<std::string> {};

// No provider runs here. The descriptor numbers are mere markers, which nothing in the test opens
// or closes.
TEST_P(UnrecognisedTest, IsLoggedReturnsZeroAndMakesNoConnector) {
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds{5};
    EXPECT_EQ(call(GetParam(), "abc", {1, 2}, out, outFds), 0);
    // The log line gives the command, the data length and the descriptor count: "abc" and {1, 2}
    // end it with "3 2".
    EXPECT_EQ(messages(), std::vector<std::string>{"submit " + GetParam() + " 3 2"});
    EXPECT_FALSE(connectorCreated());
    // Not even a service lookup was tried.
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(outFds, std::vector<int32_t>{5});
}

INSTANTIATE_TEST_SUITE_P(Commands, UnrecognisedTest,
                         ::testing::Values("", "submittokmx", "SubmitToKmx", "submitToKmx ",
                                           "submitToKm", "HASSETCALLBACK", "hasSetCallbackX",
                                           "setCallbackToKmx\n", "zuboCameraProviderServiceDied"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // not be empty, so the commands themselves cannot serve as names.
                             std::string name = "c" + std::to_string(info.index);
                             return name;
                         });

TEST_F(EntryPointTest, HasSetCallbackIsNeverLogged) {
    startProvider();
    EXPECT_EQ(call("hasSetCallback", "ignored data"), -1);
    // The absence of connect lines also shows that the query creates the connector without
    // connecting it, although a provider is running.
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(connectorCreated());
    EXPECT_EQ(call("setCallbackToKmx"), 1);
    // The registration just made did log, so its lines have to go before the second query is
    // checked.
    log.clear();
    EXPECT_EQ(call("hasSetCallback"), 1);
    EXPECT_TRUE(messages().empty());
}

TEST_F(EntryPointTest, LogLineComesBeforeAnyConnectorWork) {
    startProvider();
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    int fd = memfdWith("x");
    EXPECT_EQ(call("submitToKmx", std::string("cmd\0pay", 7), {fd}, out, outFds), 0);
    const auto logged = messages();
    ASSERT_GE(logged.size(), 2u);
    // Three bytes of command, the zero and three of payload make 7, with one descriptor.
    EXPECT_EQ(logged[0], "submit submitToKmx 7 1");
    EXPECT_EQ(logged[1], kSubmitE);
    log.clear();
    // Five bytes are too few for a pointer, so this registers with a null callback and still
    // answers 1.
    EXPECT_EQ(call("setCallbackToKmx", "short"), 1);
    EXPECT_EQ(messages().front(), "submit setCallbackToKmx 5 0");
    for (int copy : outFds) close(copy);
    close(fd);
}

// How "submitToKmx" splits its data. The provider answers unknown inner commands with the
// command, a zero byte and the payload it received.
struct SplitCase {
    const char* name;
    std::string data;
    std::string innerCommand;
    std::string payload;

    friend void PrintTo(const SplitCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class SplitTest : public EntryPointTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, InnerCommandEndsAtFirstZeroByte) {
    startProvider();
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    EXPECT_EQ(call("submitToKmx", GetParam().data, {}, out, outFds), 0);
    // An empty input comes back as a single zero byte, since the provider adds its separator even
    // between an empty command and an empty payload.
    EXPECT_EQ(text(out), GetParam().innerCommand + std::string(1, '\0') + GetParam().payload);
}

// Lengths are given so that the literals keep their zero bytes. In "abc\0x\0\0y\0" the first zero
// ends the command, and the remaining five bytes, zeros included, are the payload. Data without
// any zero is all command, so "abc" gives the same result as "abc\0".
INSTANTIATE_TEST_SUITE_P(
        Layouts, SplitTest,
        ::testing::Values(SplitCase{"Empty", "", "", ""},
                          SplitCase{"CommandOnly", std::string("abc\0", 4), "abc", ""},
                          SplitCase{"CommandAndPayload", std::string("abc\0xyz", 7), "abc", "xyz"},
                          SplitCase{"LeadingZero", std::string("\0rest", 5), "", "rest"},
                          SplitCase{"ZerosInPayload", std::string("abc\0x\0\0y\0", 9), "abc",
                                    std::string("x\0\0y\0", 5)},
                          SplitCase{"NoZeroByte", "abc", "abc", ""}),
        [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryPointTest, SubmissionPassesDescriptorsAndReplyVectors) {
    startProvider();
    int fd = memfdWith("carried");
    std::vector<uint8_t> out = bytes("old");
    // A marker, not a descriptor opened here; the reply's list must replace it.
    std::vector<int32_t> outFds{42};
    EXPECT_EQ(call("submitToKmx", std::string("echo\0hello", 10), {fd}, out, outFds), 0);
    EXPECT_EQ(text(out), "hello");
    ASSERT_EQ(outFds.size(), 1u);
    EXPECT_EQ(contentsOf(outFds[0]), "carried");
    close(outFds[0]);
    close(fd);
}

TEST_F(EntryPointTest, SubmissionReturnsZeroWhenTheLookupGivesNoProxy) {
    startProvider(Service::wrongInterface);
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds;
    // A submission answers 0 even when it fails, so a host can tell from the untouched outputs and
    // the log but not from the return code. Registration, in contrast, reports -1.
    EXPECT_EQ(call("submitToKmx", std::string("echo\0x", 6), {}, out, outFds), 0);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(call("setCallbackToKmx"), -1);
    EXPECT_EQ(call("hasSetCallback"), -1);
}

// "setCallbackToKmx": fewer than 8 bytes mean a null pointer; otherwise the first 8 count.
class PointerTest : public EntryPointTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PointerTest, ShortDataIsNullLongDataUsesFirstEightBytes) {
    RecordingCallback& host = lastingHost();
    startProvider();
    const size_t length = GetParam();
    std::string data = pointerBytes(&host) + "trailing";
    // Cuts the pointer bytes and the text after them to the length under test: 7 leaves an
    // incomplete pointer, 8 exactly the pointer, and 9 adds one byte that must be ignored.
    data.resize(length);
    // The answer is 1 for a null pointer too, so it cannot tell the two cases apart; the call
    // count below does.
    EXPECT_EQ(call("setCallbackToKmx", data), 1);
    // Makes the provider call its registered callback, which reaches the host only if its pointer
    // was taken from the data.
    call("submitToKmx", std::string("callback\0ping", 13));
    EXPECT_EQ(host.callsOf("fromService").size(), length >= 8 ? 1u : 0u);
}

// The values surround the limit of 8, with no data at all and a full 8 trailing bytes as the
// extremes.
INSTANTIATE_TEST_SUITE_P(Lengths, PointerTest, ::testing::Values(0, 1, 7, 8, 9, 16));

TEST_F(EntryPointTest, RegistrationCommandsAnswerOneOrMinusOne) {
    startProvider();
    EXPECT_EQ(call("hasSetCallback"), -1);
    EXPECT_EQ(call("setCallbackToKmx"), 1);
    EXPECT_EQ(call("hasSetCallback"), 1);
    stopProvider();
    // The death notice arrives some time after the kill, so the answer is polled until the
    // registration is gone.
    ASSERT_TRUE(waitUntil([] { return call("hasSetCallback") == -1; }));
}

TEST_F(EntryPointTest, RegistrationThroughTheAccessorShowsInTheEntryPoint) {
    startProvider();
    // Registers directly on the shared connector, past the entry point, to show that both use the
    // same state.
    CameraProviderConnector::getCameraProviderConnector()->setCallbackToKmx(nullptr);
    EXPECT_EQ(call("hasSetCallback"), 1);
}

TEST_F(EntryPointTest, RegistrationThroughTheEntryPointShowsInTheAccessor) {
    RecordingCallback& host = lastingHost();
    startProvider();
    EXPECT_EQ(call("setCallbackToKmx", pointerBytes(&host)), 1);
    EXPECT_TRUE(CameraProviderConnector::getCameraProviderConnector()->hasSetCallback());
    stopProvider();
    // The notice reaches the host through the pointer passed as bytes, so this also shows that the
    // address survived the trip.
    EXPECT_TRUE(host.waitForCalls(kServiceDied, 1));
}

}  // namespace
}  // namespace zubo::test
