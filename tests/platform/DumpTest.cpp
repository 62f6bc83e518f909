// AIBinder_dump across processes: the service's own dump handler runs, in its process, with the
// caller's descriptor and arguments, and its status is the call's; a class without a handler
// dumps nothing; a dead service gives STATUS_DEAD_OBJECT.
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EchoServiceTest.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

class DumpTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("zubo.test.IEcho/dump");
        fd = memfd_create("dump", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        close(fd);
        EchoServiceTest::TearDown();
    }

    binder_status_t dump(AIBinder* binder, std::vector<const char*> args) {
        return AIBinder_dump(binder, fd, args.data(), static_cast<uint32_t>(args.size()));
    }
    // What the dump wrote into the caller's file (the service wrote through its own descriptor
    // of the same open file).
    std::string written() {
        std::string text(4096, '\0');
        ssize_t n = pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }

    int fd = -1;
};

TEST_F(DumpTest, RunsTheServicesHandlerWithTheDescriptorAndArguments) {
    EXPECT_EQ(dump(echo.get(), {"-a", "", "zwei w\xc3\xb6rter"}), STATUS_OK);
    EXPECT_EQ(written(), "dump of pid " + std::to_string(pid) +
                                 ", 3 arguments\n[-a]\n[]\n[zwei w\xc3\xb6rter]\n");
}

TEST_F(DumpTest, TheHandlersStatusIsTheCalls) {
    EXPECT_EQ(dump(echo.get(), {"fail"}), STATUS_BAD_VALUE);
    EXPECT_EQ(written(), "dump of pid " + std::to_string(pid) + ", 1 arguments\n[fail]\n");
}

TEST_F(DumpTest, AServiceWithoutAHandlerDumpsNothing) {
    const std::string name = "zubo.test.IOther/dump";
    pid_t other = ServiceLauncher::instance().launch("otherService", {name});
    ASSERT_GT(other, 0);
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    ASSERT_NE(binder.get(), nullptr);
    EXPECT_EQ(dump(binder.get(), {}), STATUS_OK);
    EXPECT_EQ(written(), "");
    ServiceLauncher::instance().kill(other);
}

TEST_F(DumpTest, ADeadServiceGivesDeadObject) {
    ServiceLauncher::instance().kill(pid);
    pid = -1;
    EXPECT_EQ(dump(echo.get(), {}), STATUS_DEAD_OBJECT);
    EXPECT_EQ(written(), "");
}

}  // namespace
