// A provider that dies between the lookup and the death link must not leave the connector
// holding a dead proxy, whichever way the link goes on a device: a link made after the death
// has been delivered fails with STATUS_DEAD_OBJECT, one made before it succeeds and the death
// is then delivered to it. This program's own AIBinder_linkToDeath takes the place of the
// runtime's for the connector and kills the provider first.
#include <android/binder_ibinder.h>
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <atomic>

#include "ConnectorTestBase.h"

namespace zubo::test {
namespace {

std::atomic<pid_t> killBeforeLink{-1};
// Whether the death is delivered (to a recipient of the test's own) before the connector links.
std::atomic<bool> deliverBeforeLink{false};
std::atomic<bool> delivered{false};

void onTestRecipientDied(void*) {
    delivered = true;
}

}  // namespace
}  // namespace zubo::test

extern "C" binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                AIBinder_DeathRecipient* recipient, void* cookie) {
    using Link = binder_status_t (*)(AIBinder*, AIBinder_DeathRecipient*, void*);
    static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "AIBinder_linkToDeath"));
    using namespace zubo::test;
    if (pid_t pid = killBeforeLink.exchange(-1); pid > 0) {
        ndk::ScopedAIBinder_DeathRecipient own(AIBinder_DeathRecipient_new(onTestRecipientDied));
        if (deliverBeforeLink) real(binder, own.get(), nullptr);
        killService(pid);
        if (deliverBeforeLink) waitUntil([] { return delivered.load(); });
    }
    return real(binder, recipient, cookie);
}

namespace zubo::test {
namespace {

struct LinkCase {
    const char* name;
    bool deliverFirst;
    // The connector's lines for the connect that meets the dead provider, in any order.
    std::vector<std::string> connectLines;

    friend void PrintTo(const LinkCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class LinkFailureTest : public ConnectorTestBase, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkFailureTest, DeadAtLinkTimeMeansLookUpAgainNextTime) {
    const LinkCase& c = GetParam();
    CameraProviderConnectorAidl connector(nullptr);
    startProvider();
    deliverBeforeLink = c.deliverFirst;
    killBeforeLink = pid;
    pid = -1;
    connector.connectZuboCameraProvider();
    if (!c.deliverFirst) {
        // Linked to a dead service: its death is announced as for any other.
        ASSERT_TRUE(waitForMessage(kDied));
    }
    // The notice logs its first line without the lock, so it may come before the success line.
    EXPECT_THAT(lines(), ::testing::UnorderedElementsAreArray(c.connectLines));

    // The next call looks the provider up again and works.
    startProvider();
    log.clear();
    EXPECT_EQ(submitText(connector, "echo", "back"), "back");
    EXPECT_EQ(messages(), (std::vector<std::string>{kSubmitE, kConnect,
                                                    kConnectSucceeded, kSubmitX}));
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 2);
}

const std::string kDebug = std::to_string(ANDROID_LOG_DEBUG) + ":";
const std::string kError = std::to_string(ANDROID_LOG_ERROR) + ":";

INSTANTIATE_TEST_SUITE_P(Orders, LinkFailureTest,
                         ::testing::Values(LinkCase{"DeathDeliveredBeforeTheLink",
                                                    true,
                                                    {kDebug + kConnect, kError + kConnectFailed,
                                                     kError + connectWhy(kWhyDiedBeforeLink)}},
                                           LinkCase{"DeathDeliveredAfterTheLink",
                                                    false,
                                                    {kDebug + kConnect, kDebug + kConnectSucceeded,
                                                     kError + kDied}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zubo::test
