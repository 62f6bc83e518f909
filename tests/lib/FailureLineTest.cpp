// The error line of a failed service call names the proxy the connector holds when the line is
// written, not the one the call went out on: here the provider dies while the call is on its way
// and the connector has already reconnected to a new one by the time the call fails.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "BinderHooks.h"
#include "ConnectorTestBase.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

struct LineCase {
    const char* name;
    std::function<void(Connector&)> call;
    const char* failure;  // the line's text before the pointer

    friend void PrintTo(const LineCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class FailureLineTest : public ConnectorTestBase, public ::testing::WithParamInterface<LineCase> {
  protected:
    // The pointer the first line with this prefix names; empty if none.
    std::string pointerIn(const std::string& prefix) const {
        for (const std::string& message : messages()) {
            if (message.rfind(prefix, 0) == 0) return message.substr(prefix.size());
        }
        return "";
    }
};

TEST_P(FailureLineTest, NamesTheProxyHeldWhenTheLineIsWritten) {
    const LineCase& c = GetParam();
    RecordingCallback host;
    Connector connector(&host);
    startProvider();
    connector.connectZuboCameraProvider();
    // Just before the call goes out on the proxy the connector found, the provider dies, the
    // death notice drops that proxy, and the connector connects to a new provider.
    beforeNext(BinderCall::transact, [this, &connector] {
        stopProvider();
        waitUntil([] { return ABinderTesting_unlinkToDeathCallCount() >= 1; });
        startProvider();
        // The notice unlinks before it drops the proxy: until it has, a connect keeps the
        // proxy it holds, so connect until the connector has looked the new provider up.
        waitUntil([&connector] {
            connector.connectZuboCameraProvider();
            return ABinderTesting_waitForServiceCallCount() >= 2;
        });
    });
    c.call(connector);
    ASSERT_EQ(ABinderTesting_waitForServiceCallCount(), 2) << "no reconnect during the call";
    const std::string named = pointerIn(c.failure);

    // The proxy held now, as a call that fails on it names it.
    log.clear();
    submitText(connector, "fail");
    const std::string current = pointerIn("submit to kmx aidl failed ");
    EXPECT_NE(current, "");
    EXPECT_NE(current, pointerText(nullptr));
    EXPECT_EQ(named, current);
}

INSTANTIATE_TEST_SUITE_P(
        Calls, FailureLineTest,
        ::testing::Values(LineCase{"Submission",
                                   [](Connector& c) {
                                       std::vector<uint8_t> out;
                                       std::vector<int32_t> outFds;
                                       c.submitToKmx("echo", bytes("x"), {}, out, outFds);
                                   },
                                   "submit to kmx aidl failed "},
                          LineCase{"Registration", [](Connector& c) { c.setCallbackToKmx(nullptr); },
                                   "set callback to kmx aidl failed "}),
        [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zubo::test
