// Text the binder cannot carry: strings travel as UTF-16 on a device, so a command that is not
// well-formed UTF-8 cannot be written into a parcel. The library meets that as any failed call:
// its own log lines, outputs untouched, no descriptor lost, no crash.
#include <algorithm>
#include <atomic>

#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

struct BadText {
    const char* name;
    std::string bytes;

    friend void PrintTo(const BadText& c, std::ostream* os) {
        *os << c.name;
    }
};

const BadText kBadTexts[] = {
        {"StrayContinuationByte", "cap\x80ture"},
        {"CutShort", "caf\xc3"},
        {"OverlongSlash", "\xc0\xaf"},
        {"EncodedSurrogate", "\xed\xa0\x80"},
        {"AboveLastCodePoint", "\xf4\x90\x80\x80"},
        {"ByteFF", "\xff"},
};

class ConnectorEncodingTest : public ConnectorTestBase {
  protected:
    void SetUp() override {
        ConnectorTestBase::SetUp();
        startProvider();
        connector.connectZuboCameraProvider();
    }
    // The provider's "<registrations> <requests>" counters.
    std::string stats() {
        return submitText(connector, "stats");
    }
    // The line a failed call on the current proxy logs, taken from a request the provider fails.
    std::string failedLine() {
        log.clear();
        submitText(connector, "fail");
        const std::vector<std::string> logged = messages();
        return logged.size() == 4 ? logged[1] : "(no failure line)";
    }

    // Declared before the connector, so it outlives it.
    std::atomic<bool> answerBadly{true};
    RecordingCallback host{[this](const CallbackCall&, std::string& outCommand,
                                  std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = answerBadly ? badCommand : "answered";
        outData = bytes("answer");
        outFds.push_back(memfdWith("answer fd"));
    }};
    std::string badCommand;
    Connector connector{nullptr};
};

class MalformedCommandTest : public ConnectorEncodingTest,
                             public ::testing::WithParamInterface<BadText> {};

TEST_P(MalformedCommandTest, RequestFailsBeforeSendingAndLosesNothing) {
    const std::string failed = failedLine();
    ASSERT_EQ(failed.rfind("submit to kmx aidl failed 0x", 0), 0u) << failed;
    ASSERT_EQ(stats(), "0 2");
    const int hostFd = memfdWith("host");
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds{hostFd};
    const int descriptors = openDescriptorCount();
    log.clear();

    connector.submitToKmx(GetParam().bytes, bytes("payload"), {hostFd}, out, outFds);

    EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, failed, submitWhy(kWhyUnwritable),
                                                    kSubmitX}));
    EXPECT_EQ(lines().at(1).rfind(std::to_string(ANDROID_LOG_ERROR) + ":", 0), 0u);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_EQ(outFds, std::vector<int32_t>{hostFd});
    // The request's copy of the host's descriptor is closed again; the host's own stays open.
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(contentsOf(hostFd), "host");
    // Nothing reached the provider, and the connection goes on.
    EXPECT_EQ(stats(), "0 3");
    EXPECT_EQ(submitText(connector, "echo", "still here"), "still here");
    close(hostFd);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedCommandTest, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectorEncodingTest, WellFormedCommandsOfEveryLengthGetThrough) {
    for (const char* command :
         {"caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x93\xb7", "\xf4\x8f\xbf\xbf"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(submitText(connector, command, "p"), std::string(command) + '\0' + "p");
    }
}

TEST_F(ConnectorEncodingTest, EntryPointWithMalformedInnerCommandReturnsZeroAndLogs) {
    std::vector<uint8_t> data = bytes("cap\xff");
    data.push_back(0);
    data.push_back('p');
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds;
    log.clear();
    EXPECT_EQ(submitZuboCameraProviderLORClient("submitToKmx", data, {}, out, outFds), 0);
    const std::vector<std::string> logged = messages();
    ASSERT_GE(logged.size(), 5u);
    EXPECT_EQ(logged.front(), "submit submitToKmx 6 0");
    EXPECT_EQ(logged[logged.size() - 3].rfind("submit to kmx aidl failed 0x", 0), 0u);
    EXPECT_EQ(logged[logged.size() - 2], submitWhy(kWhyUnwritable));
    EXPECT_EQ(logged.back(), kSubmitX);
    EXPECT_EQ(text(out), "untouched");
    EXPECT_TRUE(outFds.empty());
}

// The host answers a service request with a command the reply cannot carry. Writing the reply
// fails in the host, so the service's call of the callback fails with STATUS_BAD_VALUE (a
// transaction error, as on a device) and its answer record stays at its defaults; this provider
// then fails the host's own request with that status.
class MalformedAnswerTest : public ConnectorEncodingTest,
                            public ::testing::WithParamInterface<BadText> {};

TEST_P(MalformedAnswerTest, ServiceCallFailsAndTheAnswersDescriptorIsClosed) {
    badCommand = GetParam().bytes;
    connector.setCallbackToKmx(&host);
    ASSERT_TRUE(connector.hasSetCallback());
    const std::string failed = failedLine();
    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds;
    const int descriptors = openDescriptorCount();
    log.clear();

    connector.submitToKmx("callback", bytes("ping"), {}, out, outFds);

    ASSERT_EQ(host.callsOf("fromService").size(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, failed, submitWhy(kWhyUnwritable),
                                                    kSubmitX}));
    EXPECT_EQ(text(out), "untouched");
    EXPECT_TRUE(outFds.empty());
    // The descriptor the host handed over went with the reply record that could not be sent.
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The stand-in names the cause, in the host, where the reply was written.
    const std::vector<std::string> binderLog = log.messages("binder_ndk");
    EXPECT_TRUE(std::any_of(binderLog.begin(), binderLog.end(), [](const std::string& line) {
        return line.rfind("AParcel_writeString: ", 0) == 0;
    }));

    // The registration stands: a well-formed answer gets through.
    answerBadly = false;
    connector.submitToKmx("callback", bytes("ping"), {}, out, outFds);
    EXPECT_EQ(text(out), "answer");
    ASSERT_EQ(outFds.size(), 1u);
    EXPECT_EQ(contentsOf(outFds[0]), "answer fd");
    close(outFds[0]);
    EXPECT_TRUE(connector.hasSetCallback());
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedAnswerTest, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zubo::test
