// A published service's listener under pressure: out of descriptors, at its connection limit,
// reached by another user. It goes on serving, and holds nothing from what it turned away.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EchoServiceTest.h"
#include "Listener.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

constexpr uid_t kOtherUser = 4242;

class ListenerTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("listener");
    }

    // Starts the service keeping its log lines (for kLogged) instead of the plain echo service.
    void restartLogging() {
        ServiceLauncher::instance().kill(pid);
        echo = ndk::SpAIBinder();
        name += "-logging";
        pid = ServiceLauncher::instance().launch("loggingEchoService", {name});
        ASSERT_GT(pid, 0);
        echo = waitForEcho(name);
        ASSERT_NE(echo.get(), nullptr);
    }

    int32_t intCall(transaction_code_t code) {
        int32_t value = -1;
        EXPECT_EQ(call(echo.get(), code, nullptr,
                       [&value](const AParcel* p) { return AParcel_readInt32(p, &value); }),
                  STATUS_OK);
        return value;
    }

    bool serviceLogged(const std::string& text) {
        bool seen = false;
        call(
                echo.get(), kLogged,
                [&text](AParcel* p) {
                    return AParcel_writeString(p, text.c_str(), static_cast<int32_t>(text.size()));
                },
                [&seen](const AParcel* p) { return AParcel_readBool(p, &seen); });
        return seen;
    }

    int runProbe() {
        pid_t probe = ServiceLauncher::instance().launch("lookupProbe", {name});
        return probe > 0 ? ServiceLauncher::instance().wait(probe) : -1000;
    }
};

TEST_F(ListenerTest, KeepsAcceptingAfterRunningOutOfDescriptors) {
    restartLogging();
    int baseline = serviceFdCount();
    ASSERT_GT(intCall(kExhaustFds), 0);
    // The first client takes the one descriptor the listener had set aside; its next accept()
    // then fails with EMFILE.
    EXPECT_EQ(runProbe(), 0);
    ASSERT_TRUE(serviceLogged("accept for " + name + ": Too many open files"));
    ASSERT_EQ(call(echo.get(), kReleaseFds, nullptr), STATUS_OK);
    // The listener backed off and went on: a new client gets in.
    EXPECT_EQ(runProbe(), 0);
    EXPECT_TRUE(serviceLogged("accept for " + name + ": accepting again"));
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
}

TEST_F(ListenerTest, TurnsClientsAwayPastItsConnectionLimitUntilOneCloses) {
    int baseline = serviceFdCount();
    const std::string entry = entryPath(ServiceLauncher::registryDir(), name);
    // Our own lookup holds one connection already.
    std::vector<int> clients;
    for (size_t i = 1; i < Listener::kMaxConnections; i++) {
        int fd = connectRaw(entry);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        ASSERT_EQ(readHello(fd), handshake::Answer::Welcome) << "client " << i;
    }
    int turnedAway = connectRaw(entry);
    ASSERT_GE(turnedAway, 0);
    EXPECT_EQ(readHello(turnedAway), handshake::Answer::Busy);
    char byte;
    EXPECT_EQ(recv(turnedAway, &byte, 1, 0), 0);  // and closed at once
    close(turnedAway);
    // The service still answers the connections it took.
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);

    // Once one closes, the next client is taken (as soon as the service saw it close).
    close(clients.back());
    clients.pop_back();
    std::optional<handshake::Answer> answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = connectRaw(entry);
        ASSERT_GE(fd, 0);
        answer = readHello(fd);
        if (answer == handshake::Answer::Welcome) {
            clients.push_back(fd);
            break;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(answer, handshake::Answer::Welcome);
    for (int fd : clients) close(fd);
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
}

TEST_F(ListenerTest, RefusesAClientOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    int baseline = serviceFdCount();
    const std::string folder = ServiceLauncher::registryDir();
    const std::string entry = entryPath(folder, name);
    // Let the other user reach the socket at all (the service checked the folder long ago).
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(entry.c_str(), 0777), 0);
    pid_t client = ServiceLauncher::instance().launch("foreignClient",
                                                      {entry, std::to_string(kOtherUser)});
    int status = client > 0 ? ServiceLauncher::instance().wait(client) : -1000;
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(status, 0) << "0: closed without a byte, 1: spoke to it, 2: kept the connection";
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

}  // namespace
