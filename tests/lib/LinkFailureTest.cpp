// A provider that dies between the lookup and the death link must not leave the connector
// holding a dead proxy. This program's own AIBinder_linkToDeath takes the place of the
// runtime's for the connector: it kills the provider, waits until the runtime knows the proxy
// is dead, and only then links, so the link really fails with STATUS_DEAD_OBJECT.
#include <android/binder_ibinder.h>
#include <dlfcn.h>

#include <atomic>

#include "ConnectorTestBase.h"

namespace zubo::test {
namespace {
std::atomic<pid_t> killBeforeLink{-1};
}  // namespace
}  // namespace zubo::test

extern "C" binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                AIBinder_DeathRecipient* recipient, void* cookie) {
    using Link = binder_status_t (*)(AIBinder*, AIBinder_DeathRecipient*, void*);
    static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "AIBinder_linkToDeath"));
    if (pid_t pid = zubo::test::killBeforeLink.exchange(-1); pid > 0) {
        zubo::test::killService(pid);
        zubo::test::waitUntil([&] { return !AIBinder_isAlive(binder); });
    }
    return real(binder, recipient, cookie);
}

namespace zubo::test {
namespace {

class LinkFailureTest : public ConnectorTestBase {};

TEST_F(LinkFailureTest, DeadAtLinkTimeMeansLookUpAgainNextTime) {
    CameraProviderConnectorAidl connector(nullptr);
    startProvider();
    killBeforeLink = pid;
    pid = -1;
    connector.connectZuboCameraProvider();
    const std::string debug = std::to_string(ANDROID_LOG_DEBUG) + ":";
    const std::string error = std::to_string(ANDROID_LOG_ERROR) + ":";
    EXPECT_EQ(lines(), (std::vector<std::string>{debug + kConnect, error + kConnectFailed}));
    EXPECT_EQ(ABinderTesting_linkToDeathCallCount(), 1);

    // The next call looks the provider up again and works.
    startProvider();
    log.clear();
    EXPECT_EQ(submitText(connector, "echo", "back"), "back");
    EXPECT_EQ(messages(), (std::vector<std::string>{"submit to kmx aidl E", kConnect,
                                                    kConnectSucceeded, "submit to kmx aidl X"}));
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 2);
}

}  // namespace
}  // namespace zubo::test
