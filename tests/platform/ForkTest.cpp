// A host that forks after using binder: its child aborts, with a device's message, on every call
// that would reach the parent's runtime, may still use local objects, parcels and classes, and
// holds none of the parent's sockets, so a service still sees the parent's connection end when
// the parent dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "EchoServiceTest.h"
#include "ServiceLauncher.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

class ForkTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("fork");
        // A service whose proxy the host never gives a class.
        otherName = name + "-other";
        otherPid = ServiceLauncher::instance().launch("otherService", {otherName});
        ASSERT_GT(otherPid, 0);
    }
    void TearDown() override {
        ServiceLauncher::instance().kill(otherPid);
        EchoServiceTest::TearDown();
    }

    std::string otherName;
    pid_t otherPid = -1;
};

// The text of the file at path once it exists, or nothing at the deadline.
std::string awaitFile(const std::string& path) {
    if (!eventually([&] { return access(path.c_str(), F_OK) == 0; })) return "";
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ForkTest, ChildAbortsOnTheParentsRuntimeAndHoldsNoneOfItsSockets) {
    const int baseline = serviceFdCount();
    const std::string prefix = ServiceLauncher::registryDir() + "/fork-" + name;
    pid_t host = ServiceLauncher::instance().launch("forkingHost", {name, prefix, otherName});
    ASSERT_GT(host, 0);
    const std::string child = awaitFile(prefix + ".child");
    pid_t childPid = std::atoi(child.c_str());
    ASSERT_GT(childPid, 0) << child;
    EXPECT_EQ(child, std::to_string(childPid) + " ok");
    // The parent's connection was left alone.
    EXPECT_EQ(awaitFile(prefix + ".parent"), "ok");

    // The parent dies, its child lives on: the service sees the connection end all the same.
    ServiceLauncher::instance().kill(host);
    EXPECT_TRUE(serviceFdCountReturnsTo(baseline));
    kill(childPid, SIGKILL);
}

}  // namespace
