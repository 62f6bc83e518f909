// Callback registration through the connector.
#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

constexpr const char* kSetE = "set callback to kmx aidl E";
constexpr const char* kSetSucceeded = "set callback to kmx aidl succeeded";
constexpr const char* kSetX = "set callback to kmx aidl X";

class ConnectorRegisterTest : public ConnectorTestBase {
  protected:
    void SetUp() override {
        ConnectorTestBase::SetUp();
        startProvider();
    }
    int registrations() {
        const std::string stats = submitText(connector, "stats");
        return std::stoi(stats.substr(0, stats.find(' ')));
    }

    // Declared before the connector, so they outlive it: a death notice may come at any time
    // until the connector is gone.
    RecordingCallback host;
    RecordingCallback second;
    Connector connector{nullptr};
};

TEST_F(ConnectorRegisterTest, NewConnectorHasNoRegistration) {
    EXPECT_FALSE(connector.hasSetCallback());
}

TEST_F(ConnectorRegisterTest, ConnectedSuccessLogsExactly) {
    connector.connectZuboCameraProvider();
    log.clear();
    connector.setCallbackToKmx(&host);
    EXPECT_EQ(messages(), (std::vector<std::string>{kSetE, kSetSucceeded, kSetX}));
    EXPECT_TRUE(connector.hasSetCallback());
}

TEST_F(ConnectorRegisterTest, ConnectStepLogsBeforeEntryLine) {
    connector.setCallbackToKmx(&host);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kConnect, kConnectSucceeded, kSetE, kSetSucceeded, kSetX}));
}

TEST_F(ConnectorRegisterTest, NoProxyFailsButKeepsTheHostCallback) {
    startProvider(Service::wrongInterface);
    connector.setCallbackToKmx(&host);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kConnect, kConnectFailed, connectWhy(kWhyWrongInterface),
                                        kSetE,
                                        "set callback to kmx aidl failed " + pointerText(nullptr),
                                        registerWhy(notConnected(kWhyWrongInterface)), kSetX}));
    EXPECT_FALSE(connector.hasSetCallback());
    // The pointer was stored all the same: a death notice reaches it.
    connector.cameraProviderDied();
    EXPECT_EQ(host.callsOf(kServiceDied).size(), 1u);
}

TEST_F(ConnectorRegisterTest, NullWithoutHostCallbackStillRegisters) {
    connector.setCallbackToKmx(nullptr);
    EXPECT_TRUE(connector.hasSetCallback());
    EXPECT_EQ(registrations(), 1);
    // The provider reaches a bridge without a host callback: empty success.
    EXPECT_EQ(submitText(connector, "callback", "ping"), "");
}

TEST_F(ConnectorRegisterTest, NullKeepsTheEarlierCallbackAndRegistersAgain) {
    connector.setCallbackToKmx(&host);
    connector.setCallbackToKmx(nullptr);
    EXPECT_EQ(registrations(), 2);
    EXPECT_TRUE(connector.hasSetCallback());
    submitText(connector, "callback", "ping");
    // Both registrations are the same bridge, which still calls the first host callback.
    EXPECT_EQ(host.callsOf("fromService").size(), 2u);
}

TEST_F(ConnectorRegisterTest, LaterNonNullCallbackReplacesTheEarlierOne) {
    connector.setCallbackToKmx(&host);
    connector.setCallbackToKmx(&second);
    submitText(connector, "callback", "ping");
    EXPECT_TRUE(host.callsOf("fromService").empty());
    EXPECT_EQ(second.callsOf("fromService").size(), 2u);
}

TEST_F(ConnectorRegisterTest, FailureAfterSuccessLeavesTheFlagTrue) {
    connector.setCallbackToKmx(&host);
    ASSERT_TRUE(connector.hasSetCallback());
    submitText(connector, "reject-registrations");
    log.clear();
    connector.setCallbackToKmx(&host);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[1].rfind(
                      std::to_string(ANDROID_LOG_ERROR) + ":set callback to kmx aidl failed 0x", 0),
              0u);
    EXPECT_EQ(logged[2],
              std::to_string(ANDROID_LOG_ERROR) + ":" + registerWhy(kWhyRejectedRegistration));
    EXPECT_TRUE(connector.hasSetCallback());
}

TEST_F(ConnectorRegisterTest, AfterDeathTheNextRegistrationReconnects) {
    connector.setCallbackToKmx(&host);
    stopProvider();
    ASSERT_TRUE(waitUntil([&] { return !connector.hasSetCallback(); }));
    startProvider();
    log.clear();
    connector.setCallbackToKmx(nullptr);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{kConnect, kConnectSucceeded, kSetE, kSetSucceeded, kSetX}));
    EXPECT_TRUE(connector.hasSetCallback());
    EXPECT_EQ(registrations(), 1);
}

TEST_F(ConnectorRegisterTest, DeathDuringRegistrationLeavesTheFlagFalse) {
    // The provider calls the new callback while registering it; the host's handler runs the
    // death handling right then, as a death notice landing mid-registration would.
    bool died = false;
    RecordingCallback dying([&](const CallbackCall& call, std::string&, std::vector<uint8_t>&,
                                std::vector<int32_t>&) {
        if (call.command == "registering" && !died) {
            died = true;
            connector.cameraProviderDied();
        }
    });
    submitText(connector, "call-on-register");
    log.clear();
    connector.setCallbackToKmx(&dying);
    EXPECT_EQ(dying.callsOf(kServiceDied).size(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{kSetE, kDied, kSetSucceeded, kSetX}));
    EXPECT_FALSE(connector.hasSetCallback());
    // A registration with no death in between counts again.
    connector.setCallbackToKmx(nullptr);
    EXPECT_TRUE(connector.hasSetCallback());
    // `dying` is the connector's callback now; let the last notice reach it while it lives.
    stopProvider();
    EXPECT_TRUE(dying.waitForCalls(kServiceDied, 2));
}

}  // namespace
}  // namespace zubo::test
