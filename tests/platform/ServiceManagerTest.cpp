// The service manager as a device's: the names it refuses, getService's few seconds of looking
// again, and waitForService's warning each second while it waits.
#include <android/binder_manager.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "LaunchingTest.h"
#include "LogCapture.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "registry/Registry.h"

using namespace zubo::binder_test;
using zubo::testing::LogCapture;
using zubo::testing::LogLine;
using zubo::testing::ServiceLauncher;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

std::optional<LogLine> waitForLine(const LogCapture& log, int priority,
                                   const std::vector<std::string>& parts) {
    return log.waitFor(
            [&](const LogLine& line) {
                if (line.tag != "binder_ndk" || line.priority != priority) return false;
                for (const std::string& part : parts) {
                    if (line.message.find(part) == std::string::npos) return false;
                }
                return true;
            },
            kPatience);
}

struct RefusedName {
    const char* name;
    std::string instance;
    const char* rule;  // what the refusal line says

    friend void PrintTo(const RefusedName& c, std::ostream* os) {
        *os << c.name;
    }
};

class RefusedNameTest : public LaunchingTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNameTest, IsNeitherPublishedNorWaitedFor) {
    const RefusedName& c = GetParam();
    LogCapture log;
    ndk::SpAIBinder service = newEchoService();
    EXPECT_EQ(AServiceManager_addService(service.get(), c.instance.c_str()), EX_ILLEGAL_ARGUMENT);
    EXPECT_TRUE(waitForLine(log, ANDROID_LOG_ERROR, {"refusing the instance name", c.rule}));
    if (!c.instance.empty()) {
        struct stat st;
        const std::string entry = ServiceLauncher::registryDir() + "/" + Registry::entryName(c.instance);
        EXPECT_NE(lstat(entry.c_str(), &st), 0) << "a registry entry was made";
    }

    EXPECT_EQ(AServiceManager_checkService(c.instance.c_str()), nullptr);
    // A device's service manager refuses to watch such a name: the wait ends at once.
    auto waited = detachedAsync([instance = c.instance] {
        return ndk::SpAIBinder(AServiceManager_waitForService(instance.c_str()));
    });
    ASSERT_EQ(waited.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(waited.get().get(), nullptr);
    EXPECT_TRUE(waitForLine(log, ANDROID_LOG_WARN, {"can never be published", c.rule}));
}

INSTANTIATE_TEST_SUITE_P(
        Names, RefusedNameTest,
        ::testing::Values(
                RefusedName{"Empty", "", "it is empty"},
                RefusedName{"Over127Characters", "zubo.test.IEcho/" + std::string(112, 'n'),
                            "it has 128 characters, more than 127"},
                RefusedName{"Space", "zubo.test.IEcho/with space",
                            "character 21 (0x20) is not a letter, a digit or one of _-./"},
                RefusedName{"Newline", "zubo.test.IEcho/a\nb", "(0x0a) is not a letter"},
                RefusedName{"Colon", "vendor:zubo", "(0x3a) is not a letter"},
                RefusedName{"Percent", "zubo%2Ftest", "(0x25) is not a letter"},
                RefusedName{"NonAscii", "zubo.test.IEcho/caf\xc3\xa9", "(0xc3) is not a letter"}),
        [](const ::testing::TestParamInfo<RefusedName>& info) { return info.param.name; });

TEST(ServiceNameTest, EveryCharacterTheRulesAllowAndTheLongestNameArePublished) {
    const std::string names[] = {
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./",
            "zubo.test.IEcho/" + std::string(111, 'n'),
    };
    ndk::SpAIBinder service = newEchoService();
    for (const std::string& name : names) {
        EXPECT_EQ(AServiceManager_addService(service.get(), name.c_str()), EX_NONE) << name;
        ndk::SpAIBinder found(AServiceManager_checkService(name.c_str()));
        EXPECT_EQ(found.get(), service.get()) << name;
    }
}

// Looks instance up with getService on a thread of its own: what it returned, and how long it
// took.
std::future<std::pair<ndk::SpAIBinder, Clock::duration>> getServiceAsync(std::string instance) {
    return detachedAsync([instance] {
        const auto start = Clock::now();
        ndk::SpAIBinder binder(AServiceManager_getService(instance.c_str()));
        return std::make_pair(std::move(binder), Clock::now() - start);
    });
}

class GetServiceTest : public LaunchingTest {};

TEST_F(GetServiceTest, LooksAgainForAboutFiveSecondsThenGivesUp) {
    LogCapture log;
    const std::string late = "zubo.test.IEcho/late-get" + suffix;
    const std::string absent = "zubo.test.IEcho/never-published";
    const std::string refused = "zubo.test.IEcho/never published";
    auto lateLookup = getServiceAsync(late);
    auto absentLookup = getServiceAsync(absent);
    auto refusedLookup = getServiceAsync(refused);

    // Published while getService looks again: found.
    ASSERT_TRUE(waitForLine(log, ANDROID_LOG_INFO, {"waiting up to 5000 ms", late}));
    ASSERT_GT(launch("echoService", {late}), 0);
    ASSERT_EQ(lateLookup.wait_for(kPatience), std::future_status::ready);
    ndk::SpAIBinder found = lateLookup.get().first;
    ASSERT_NE(found.get(), nullptr);
    EXPECT_TRUE(AIBinder_associateClass(found.get(), echoClass()));

    // Never published: null after about 5 s, for a name that could be published or not.
    for (auto* lookup : {&absentLookup, &refusedLookup}) {
        ASSERT_EQ(lookup->wait_for(kPatience), std::future_status::ready);
        auto [binder, took] = lookup->get();
        EXPECT_EQ(binder.get(), nullptr);
        EXPECT_GE(took, std::chrono::milliseconds(4900));
    }
    EXPECT_TRUE(waitForLine(log, ANDROID_LOG_WARN, {absent, "not published within 5000 ms"}));
    EXPECT_TRUE(waitForLine(log, ANDROID_LOG_WARN, {refused, "not published within 5000 ms"}));
}

class WaitForServiceTest : public LaunchingTest {};

TEST_F(WaitForServiceTest, WarnsEachSecondItWaitsAndReturnsOncePublished) {
    LogCapture log;
    const std::string name = "zubo.test.IEcho/slow-start" + suffix;
    const auto start = Clock::now();
    auto waited = detachedAsync(
            [name] { return ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())); });
    const std::vector<std::string> warning = {"for service " + name + " in " +
                                                      ServiceLauncher::registryDir(),
                                              "is it started",
                                              "binder threads available"};
    ASSERT_TRUE(waitForLine(log, ANDROID_LOG_WARN, warning));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    // And again a second later, not only once.
    ASSERT_TRUE(eventually(
            [&] {
                size_t seen = 0;
                for (const LogLine& line : log.lines("binder_ndk")) {
                    if (line.priority == ANDROID_LOG_WARN &&
                        line.message.find(warning[0]) != std::string::npos) {
                        seen++;
                    }
                }
                return seen >= 2;
            },
            kPatience));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));

    ASSERT_GT(launch("echoService", {name}), 0);
    ASSERT_EQ(waited.wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(waited.get().get(), nullptr);
}

}  // namespace
