// A published service's listener under pressure: accept() failing for want of descriptors or
// memory, at its connection limit, reached by another user. It goes on serving, and holds nothing
// from what it turned away.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EchoServiceTest.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "registry/Listener.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

constexpr uid_t kOtherUser = 4242;

class ListenerTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("listener");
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

    // Raw clients, each welcomed, until the service holds as many connections as it takes
    // (our own lookup is one of them).
    void fillToTheLimit() {
        for (size_t i = 1; i < Listener::kMaxConnections; i++) {
            int fd = connectRaw(entry());
            ASSERT_GE(fd, 0);
            clients.push_back(fd);
            ASSERT_EQ(readHello(fd), handshake::Answer::Welcome) << "client " << i;
        }
    }

    // A new raw client, once the service takes one again (it notices a closed connection on
    // its own threads); -1 if it never does.
    int welcomedClient() {
        int fd = -1;
        bool welcomed = eventually([&] {
            if (fd >= 0) close(fd);
            fd = connectRaw(entry());
            return fd >= 0 && readHello(fd) == handshake::Answer::Welcome;
        });
        if (!welcomed && fd >= 0) close(fd);
        return welcomed ? fd : -1;
    }

    void TearDown() override {
        for (int fd : clients) close(fd);
        EchoServiceTest::TearDown();
    }

    std::string entry() const {
        return entryPath(ServiceLauncher::registryDir(), name);
    }

    std::vector<int> clients;
};

struct AcceptFailure {
    const char* name;
    int error;
};

class AcceptFailureTest : public ListenerTest,
                          public ::testing::WithParamInterface<AcceptFailure> {};

TEST_P(AcceptFailureTest, IsLoggedWaitedOutAndAcceptingGoesOn) {
    const int baseline = serviceFdCount();
    constexpr int kFailures = 3;
    ASSERT_EQ(call(echo.get(), kFailAccepts,
                   [](AParcel* p) {
                       AParcel_writeInt32(p, GetParam().error);
                       return AParcel_writeInt32(p, kFailures);
                   }),
              STATUS_OK);
    // The listener waits inside accept() already: the first client gets in, then its next
    // calls fail.
    for (int i = 0; i < 2; i++) {
        int fd = connectRaw(entry());
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        EXPECT_EQ(readHello(fd), handshake::Answer::Welcome) << "client " << i;
    }
    EXPECT_TRUE(serviceLogged("accept for " + name + ": " + strerror(GetParam().error) +
                              "; trying again"));
    EXPECT_TRUE(serviceLogged("accept for " + name + ": accepting again after " +
                              std::to_string(kFailures) + " failed attempts"));
    // Another process gets in as well, and the service holds nothing of the clients that left.
    EXPECT_EQ(ServiceLauncher::instance().wait(
                      ServiceLauncher::instance().launch("lookupProbe", {name})),
              0);
    for (int fd : clients) close(fd);
    clients.clear();
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
}

INSTANTIATE_TEST_SUITE_P(
        Errors, AcceptFailureTest,
        ::testing::Values(AcceptFailure{"EMFILE", EMFILE}, AcceptFailure{"ENFILE", ENFILE},
                          AcceptFailure{"ENOBUFS", ENOBUFS}, AcceptFailure{"ENOMEM", ENOMEM}),
        [](const ::testing::TestParamInfo<AcceptFailure>& info) { return info.param.name; });

TEST_F(ListenerTest, TurnsClientsAwayPastItsConnectionLimitUntilOneCloses) {
    const int baseline = serviceFdCount();
    fillToTheLimit();
    int turnedAway = connectRaw(entry());
    ASSERT_GE(turnedAway, 0);
    EXPECT_EQ(readHello(turnedAway), handshake::Answer::Busy);
    char byte;
    EXPECT_EQ(recv(turnedAway, &byte, 1, 0), 0);  // and closed at once
    close(turnedAway);
    // The service still answers the connections it took.
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);

    // Once one closes, the next client is taken.
    close(clients.back());
    clients.pop_back();
    int welcomed = welcomedClient();
    EXPECT_GE(welcomed, 0);
    if (welcomed >= 0) clients.push_back(welcomed);
    for (int fd : clients) close(fd);
    clients.clear();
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
