// Lookups that meet a bad registry entry: a listener that never accepts, a service of another
// user, a listening socket whose process is gone while a child serves it. Each affects the
// lookups of its own name only, and leaves no descriptor behind.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LaunchingTest.h"
#include "LogCapture.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "ThreadFaults.h"

using namespace zubo::binder_test;
using zubo::testing::LogCapture;
using zubo::testing::ServiceLauncher;

namespace {

constexpr uid_t kOtherUser = 4242;
constexpr auto kPatience = std::chrono::seconds(30);

class LookupFaultTest : public LaunchingTest {
  protected:
    void SetUp() override {
        LaunchingTest::SetUp();
        // The registry folder and its watch, made at the first lookup and wait, stay open for
        // the process's life: count from there.
        warmUp = newEchoService();
        const std::string local = "warm-up" + suffix;
        ASSERT_EQ(AServiceManager_addService(warmUp.get(), local.c_str()), EX_NONE);
        ndk::SpAIBinder found(AServiceManager_waitForService(local.c_str()));
        ASSERT_EQ(found.get(), warmUp.get());
        baseline = openFdCount();
    }
    // Waits until the entry of name exists (without looking the service up).
    static bool published(const std::string& name) {
        const std::string entry = entryPath(ServiceLauncher::registryDir(), name);
        struct stat st;
        return eventually([&] { return lstat(entry.c_str(), &st) == 0; });
    }
    // A listener at entry that never accepts, its queue filled by *queued: the next connect()
    // finds no room.
    static void wedgeListener(const std::string& entry, int* listener, int* queued) {
        *listener = listenRaw(entry, 0);
        ASSERT_GE(*listener, 0);
        *queued = connectRaw(entry, true);
        ASSERT_GE(*queued, 0);
        ASSERT_EQ(connectRaw(entry, true), -1) << "the queue is not full";
    }
    // Our connections close on their own threads once unused: wait for the count to settle.
    bool fdCountReturnsToBaseline() {
        return eventually([this] { return openFdCount() <= baseline; });
    }

    LogCapture log;
    ndk::SpAIBinder warmUp;
    int baseline = 0;
};

// Takes the next connection queued at listener, waiting with a deadline.
int acceptQueued(int listener) {
    struct pollfd pfd = {listener, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1) {
        return -1;
    }
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST_F(LookupFaultTest, WedgedListenerStallsOnlyTheLookupsOfItsName) {
    const std::string wedged = "wedged" + suffix;
    const std::string healthy = "healthy" + suffix;
    ASSERT_GT(launch("echoService", {healthy}), 0);
    ASSERT_TRUE(published(healthy));

    const std::string entry = entryPath(ServiceLauncher::registryDir(), wedged);
    int listener = -1;
    int queued = -1;
    ASSERT_NO_FATAL_FAILURE(wedgeListener(entry, &listener, &queued));

    auto waiter = detachedAsync(
            [wedged] { return ndk::SpAIBinder(AServiceManager_waitForService(wedged.c_str())); });
    // connect() gave up on the full queue, and the waiter goes on.
    ASSERT_TRUE(log.waitForMessage("binder_ndk", "service " + wedged + " does not take connections",
                                   kPatience));
    // Room in the queue: the waiter's next connection arrives, and waits for our hello.
    int first = acceptQueued(listener);
    ASSERT_GE(first, 0);
    int waiting = acceptQueued(listener);
    ASSERT_GE(waiting, 0);

    // Meanwhile a lookup of another name connects at once...
    auto lookup = detachedAsync([healthy] { return waitForEcho(healthy); });
    ASSERT_EQ(lookup.wait_for(kPatience), std::future_status::ready);
    ndk::SpAIBinder other = lookup.get();
    ASSERT_NE(other.get(), nullptr);
    EXPECT_EQ(AIBinder_ping(other.get()), STATUS_OK);
    // ...while the waiter's attempt is still pending: it has not given up on it.
    EXPECT_FALSE(log.waitForMessage("binder_ndk", "service " + wedged + " did not take",
                                    std::chrono::milliseconds(0)));

    // Answered at last, the waiter returns.
    ASSERT_TRUE(handshake::sendHello(waiting, handshake::Answer::Welcome));
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    ndk::SpAIBinder found = waiter.get();
    EXPECT_NE(found.get(), nullptr);

    found = ndk::SpAIBinder();
    other = ndk::SpAIBinder();
    for (int fd : {listener, queued, first, waiting}) close(fd);
    unlink(entry.c_str());
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

// Asking who serves a name connects as a lookup does, and gives up on a full queue as a lookup
// does, instead of waiting for room that never comes.
TEST_F(LookupFaultTest, ServicePidOfAWedgedListenerIsNone) {
    const std::string wedged = "wedged-pid" + suffix;
    const std::string entry = entryPath(ServiceLauncher::registryDir(), wedged);
    int listener = -1;
    int queued = -1;
    ASSERT_NO_FATAL_FAILURE(wedgeListener(entry, &listener, &queued));

    auto probe = detachedAsync([wedged] { return ABinderTesting_servicePid(wedged.c_str()); });
    ASSERT_EQ(probe.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(probe.get(), 0);

    for (int fd : {listener, queued}) close(fd);
    unlink(entry.c_str());
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

// A listener that takes connections into its queue but never answers (a stopped service, say)
// is still there: a lookup gives up on it, but asking who serves the name gives its pid.
TEST_F(LookupFaultTest, ServicePidOfAListenerThatDoesNotAnswerIsItsOwn) {
    const std::string silent = "silent-pid" + suffix;
    const std::string entry = entryPath(ServiceLauncher::registryDir(), silent);
    int listener = listenRaw(entry, 4);
    ASSERT_GE(listener, 0);

    auto probe = detachedAsync([silent] { return ABinderTesting_servicePid(silent.c_str()); });
    ASSERT_EQ(probe.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(probe.get(), getpid());

    close(listener);
    unlink(entry.c_str());
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

TEST_F(LookupFaultTest, ServiceOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a service as another user";
    const std::string name = "foreign" + suffix;
    ASSERT_GT(launch("foreignEchoService", {name, std::to_string(kOtherUser)}), 0);
    const std::string entry = entryPath(ServiceLauncher::registryDir(), name);
    ASSERT_TRUE(eventually([&] { return listenerUid(entry) == kOtherUser; }));
    EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);
    EXPECT_TRUE(log.waitForMessage("binder_ndk",
                                   "refusing service " + name + ": it runs as uid " +
                                           std::to_string(kOtherUser) + ", not as us",
                                   kPatience));
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

// A service that welcomes the lookup and is gone at once: the lookup's connection has died
// before the lookup made its proxy. That proxy is dead from the start: a link to it is
// notified, and the next lookup does not hand it out again.
TEST_F(LookupFaultTest, ProxyMadeAfterItsConnectionDiedReadsAsDead) {
    const std::string name = "gone-at-once" + suffix;
    const std::string entry = entryPath(ServiceLauncher::registryDir(), name);
    int listener = listenRaw(entry, 4);
    ASSERT_GE(listener, 0);
    std::thread service([listener] {
        int accepted = acceptQueued(listener);
        if (accepted < 0) return;
        handshake::sendHello(accepted, handshake::Answer::Welcome);
        close(accepted);
    });
    // The connection's reader sees the end, and the connection dies, before the lookup goes on.
    finishNextThreadFirst();
    ndk::SpAIBinder proxy(AServiceManager_checkService(name.c_str()));
    finishNextThreadFirst(false);
    service.join();
    close(listener);
    ASSERT_NE(proxy.get(), nullptr);

    std::atomic<int> notices{0};
    ndk::ScopedAIBinder_DeathRecipient recipient = newCountingRecipient();
    EXPECT_EQ(AIBinder_linkToDeath(proxy.get(), recipient.get(), &notices), STATUS_OK);
    EXPECT_TRUE(eventually([&] { return notices.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(AIBinder_isAlive(proxy.get()));
    ndk::SpAIBinder again(AServiceManager_checkService(name.c_str()));
    EXPECT_NE(again.get(), proxy.get());
    EXPECT_EQ(again.get(), nullptr);
    proxy = ndk::SpAIBinder();
    recipient = ndk::ScopedAIBinder_DeathRecipient();
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

TEST_F(LookupFaultTest, ListenerServedByAChildOfTheProcessThatListenedIsFound) {
    const std::string name = "handed-over" + suffix;
    const std::string pidFile = ServiceLauncher::registryDir() + "/acceptor-" + suffix;
    pid_t listened = ServiceLauncher::instance().launch(
            "forkedAcceptor", {entryPath(ServiceLauncher::registryDir(), name), pidFile});
    ASSERT_GT(listened, 0);
    // The process that called listen() is gone, which is what the kernel reports as the peer.
    ASSERT_EQ(ServiceLauncher::instance().wait(listened), 0);
    ASSERT_TRUE(eventually([&] { return access(pidFile.c_str(), F_OK) == 0; }));
    pid_t acceptor = 0;
    std::ifstream(pidFile) >> acceptor;
    ASSERT_GT(acceptor, 0);

    // The child takes the connection: the entry is live.
    ndk::SpAIBinder proxy(AServiceManager_checkService(name.c_str()));
    EXPECT_NE(proxy.get(), nullptr);
    EXPECT_TRUE(AIBinder_isAlive(proxy.get()));
    proxy = ndk::SpAIBinder();

    // Once the child is gone too (its socket closes as it dies), the entry is left behind.
    ASSERT_EQ(kill(acceptor, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        return ndk::SpAIBinder(AServiceManager_checkService(name.c_str())).get() == nullptr;
    }));
    EXPECT_TRUE(fdCountReturnsToBaseline());
}

}  // namespace
