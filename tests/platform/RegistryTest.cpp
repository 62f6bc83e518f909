// Publishing and looking up services across processes, and the registry folder's checks.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "LaunchingTest.h"
#include "LogCapture.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// Starts services in helper processes, reaches them through the AServiceManager calls and checks
// who answers. Most of the proof rests on pids: launch returns the pid of the process it started,
// and remotePid asks the binder itself, so equal values show that the call ran in that process.
// remotePid reads just the first integer of the kIdentity reply and turns a failed call into -1,
// which no launched pid equals. Tests that need a folder of their own run a probe process with
// ZUBO_BINDER_DIR set and take its exit status, 0 for success, as the verdict.
int32_t remotePid(AIBinder* binder) {
    int32_t pid = -1;
    binder_status_t status = call(binder, kIdentity, nullptr,
                                  [&pid](const AParcel* p) { return AParcel_readInt32(p, &pid); });
    return status == STATUS_OK ? pid : -1;
}

class RegistryTest : public LaunchingTest {};

TEST_F(RegistryTest, PublishedServiceIsFoundFromAnotherProcess) {
    const std::string name = "zubo.test.IEcho/publish";
    pid_t pid = launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ndk::SpAIBinder echo = waitForEcho(name);
    ASSERT_NE(echo.get(), nullptr);
    EXPECT_TRUE(AIBinder_isRemote(echo.get()));
    EXPECT_TRUE(AIBinder_isAlive(echo.get()));
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
    // The pid comes out of the service's own reply, so this fails if any other process answers
    // under the name.
    EXPECT_EQ(remotePid(echo.get()), pid);

    // checkService answers at once for a published name, and hands out the same proxy.
    ndk::SpAIBinder again(AServiceManager_checkService(name.c_str()));
    // Equal pointers, not just equal services: echo still holds the first proxy while the second
    // lookup runs.
    EXPECT_EQ(again.get(), echo.get());
    EXPECT_EQ(AServiceManager_checkService("zubo.test.IEcho/never-published"), nullptr);
}

// Only the two processes of a connection may pass a binder between them here, so a proxy
// cannot be published: the service manager would hand it to a third.
TEST_F(RegistryTest, PublishingAProxyIsRefused) {
    const std::string name = "zubo.test.IEcho/original" + suffix;
    const std::string again = "zubo.test.IEcho/republished" + suffix;
    ASSERT_GT(launch("echoService", {name}), 0);
    ndk::SpAIBinder echo = waitForEcho(name);
    ASSERT_NE(echo.get(), nullptr);
    // Created before the refused call, so that the message logged by that call falls within the
    // capture.
    zubo::testing::LogCapture log;
    EXPECT_EQ(AServiceManager_addService(echo.get(), again.c_str()), EX_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(log.waitForMessage(
            "binder_ndk",
            "AServiceManager_addService(" + again + "): only local objects can be published here",
            std::chrono::seconds(20)));
    // The refusal must also leave nothing behind: the second name stays unpublished.
    EXPECT_EQ(AServiceManager_checkService(again.c_str()), nullptr);
}

TEST_F(RegistryTest, IdentityOfTheCallerIsSeenByTheService) {
    const std::string name = "zubo.test.IEcho/identity";
    ASSERT_GT(launch("echoService", {name}), 0);
    ndk::SpAIBinder echo = waitForEcho(name);
    ASSERT_NE(echo.get(), nullptr);
    // uid and callingPid start at values that the real ones cannot have, so a reply that never
    // fills them fails the checks below.
    int32_t pid = 0, uid = -1, callingPid = 0;
    bool handling = false;
    ASSERT_EQ(call(echo.get(), kIdentity, nullptr,
                   [&](const AParcel* p) {
                       // The reads follow the order of the reply: pid, uid, calling pid, then the
                       // flag. Swapping two of them would still read integers, but the wrong ones.
                       AParcel_readInt32(p, &pid);
                       AParcel_readInt32(p, &uid);
                       AParcel_readInt32(p, &callingPid);
                       return AParcel_readBool(p, &handling);
                   }),
              STATUS_OK);
    EXPECT_EQ(uid, static_cast<int32_t>(getuid()));
    // The service reports who called it, so the value must be the pid of this test process, not of
    // the service.
    EXPECT_EQ(callingPid, static_cast<int32_t>(getpid()));
    EXPECT_TRUE(handling);
    // Outside a transaction, the identity is our own.
    EXPECT_EQ(AIBinder_getCallingPid(), getpid());
    EXPECT_FALSE(AIBinder_isHandlingTransaction());
}

TEST_F(RegistryTest, WaitForServiceWakesWhenTheServiceIsPublished) {
    const std::string name = "zubo.test.IEcho/late";
    // Must come before the waiter starts, or it could wipe out the waiter's own call; the count
    // checked at the end then covers this test alone.
    ABinderTesting_resetCounters();
    // Capturing name by reference holds because the future is destroyed before name, and the
    // destructor of a std::async future blocks until its task has ended.
    auto waiter = std::async(std::launch::async, [&name] { return waitForEcho(name); });
    // The waiter blocks: nothing is published yet.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pid_t pid = launch("echoService", {name});
    ASSERT_GT(pid, 0);
    // Far below the waiter's periodic log interval: only the folder event can wake it in time.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    ndk::SpAIBinder echo = waiter.get();
    ASSERT_NE(echo.get(), nullptr);
    EXPECT_EQ(remotePid(echo.get()), pid);
    // A count of 1 shows that the waiter slept inside a single call rather than asking again and
    // again.
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 1);
}

TEST_F(RegistryTest, KilledServiceLeavesNoLiveEntryAndRestartsUnderItsName) {
    const std::string name = "zubo.test.IEcho/restart";
    pid_t first = launch("echoService", {name});
    ASSERT_GT(first, 0);
    {
        // The inner scope drops this proxy before the name is looked up again, so the later checks
        // do not run with the old one still held here.
        ndk::SpAIBinder echo = waitForEcho(name);
        ASSERT_NE(echo.get(), nullptr);
        ASSERT_TRUE(ServiceLauncher::instance().kill(first));
    }
    // The socket file stays behind, but is never handed out as a live binder.
    struct stat st = {};
    // The '/' of the instance name is written %2F in the entry, which keeps the entry a single
    // file directly inside the folder.
    std::string entry = ServiceLauncher::registryDir() + "/zubo.test.IEcho%2Frestart";
    // This has to precede the lookup below, since a lookup that meets the entry of a dead service
    // removes it. lstat looks at the entry itself and would not follow a link.
    ASSERT_EQ(lstat(entry.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);

    // A waiter waits through the stale entry and wakes for the restarted service.
    auto waiter = std::async(std::launch::async, [&name] { return waitForEcho(name); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pid_t second = launch("echoService", {name});
    ASSERT_GT(second, 0);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    ndk::SpAIBinder echo = waiter.get();
    ASSERT_NE(echo.get(), nullptr);
    EXPECT_TRUE(AIBinder_isAlive(echo.get()));
    // Comparing with second, not merely checking for a live binder, proves that the restarted
    // process answers.
    EXPECT_EQ(remotePid(echo.get()), second);
}

TEST_F(RegistryTest, LocalServiceIsHandedOutAsTheLocalObject) {
    const std::string name = "zubo.test.IEcho/local";
    ndk::SpAIBinder service = newEchoService();
    ASSERT_EQ(AServiceManager_addService(service.get(), name.c_str()), EX_NONE);
    ndk::SpAIBinder checked(AServiceManager_checkService(name.c_str()));
    ndk::SpAIBinder waited(AServiceManager_waitForService(name.c_str()));
    // Both lookups return the very pointer that was published, so no proxy stands between this
    // process and its own object.
    EXPECT_EQ(checked.get(), service.get());
    EXPECT_EQ(waited.get(), service.get());
    EXPECT_FALSE(AIBinder_isRemote(checked.get()));
    EXPECT_TRUE(AIBinder_associateClass(checked.get(), echoClass()));
    // A local object keeps the class it was made with; a class with another descriptor is refused.
    EXPECT_FALSE(AIBinder_associateClass(checked.get(), otherClass()));

    ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void*) {}));
    // A local object cannot outlive or be outlived by its own process, so there is no death to
    // report, and linking and unlinking are both refused.
    EXPECT_EQ(AIBinder_linkToDeath(checked.get(), recipient.get(), nullptr),
              STATUS_INVALID_OPERATION);
    EXPECT_EQ(AIBinder_unlinkToDeath(checked.get(), recipient.get(), nullptr),
              STATUS_INVALID_OPERATION);
    // In-process calls reach the object directly.
    int32_t answer = 0;
    EXPECT_EQ(call(
                      checked.get(), kIncrement,
                      [](AParcel* p) {
                          AParcel_writeInt32(p, 41);
                          return AParcel_writeString(p, "x", 1);
                      },
                      [&](const AParcel* p) { return AParcel_readInt32(p, &answer); }),
              STATUS_OK);
    // The 41 written above comes back as 41 + 1 = 42, so both the arguments and the reply made the
    // trip.
    EXPECT_EQ(answer, 42);
}

TEST_F(RegistryTest, AnotherInterfaceUnderTheNameFailsTheInterfaceCheck) {
    const std::string name = "zubo.test.IEcho/impostor";
    ASSERT_GT(launch("otherService", {name}), 0);
    // Waits without associating a class, because the checks below need a proxy that has none yet.
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    ASSERT_NE(binder.get(), nullptr);
    EXPECT_FALSE(AIBinder_associateClass(binder.get(), echoClass()));
    // A failed association leaves the class unset, which is why the right class can still be
    // associated afterwards.
    EXPECT_EQ(AIBinder_getClass(binder.get()), nullptr);
    EXPECT_TRUE(AIBinder_associateClass(binder.get(), otherClass()));
    EXPECT_EQ(AIBinder_getClass(binder.get()), otherClass());
}

TEST_F(RegistryTest, ProxyNeedsAClassToTransactAndTakesEveryClassOfItsInterface) {
    const std::string name = "zubo.test.IEcho/namespaces";
    ASSERT_GT(launch("echoService", {name}), 0);
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    ASSERT_NE(binder.get(), nullptr);
    AParcel* in = nullptr;
    // Preparing a call needs the interface's descriptor, which a proxy gets from its class;
    // without one the call is refused and in stays null, so there is no parcel to delete.
    EXPECT_EQ(AIBinder_prepareTransaction(binder.get(), &in), STATUS_INVALID_OPERATION);
    EXPECT_EQ(in, nullptr);

    // Each linker namespace that uses an interface defines a class of its own for it.
    ASSERT_TRUE(AIBinder_associateClass(binder.get(), echoClass()));
    // Same descriptor as echoClass() but a different class pointer, so it is accepted only if
    // descriptors are compared. No object is made from it here, so its callbacks do no real work.
    // Being static, it is defined once even if the test repeats.
    static const AIBinder_Class* twin = AIBinder_Class_define(
            kEchoDescriptor, [](void* args) { return args; }, [](void*) {},
            [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
                return STATUS_UNKNOWN_TRANSACTION;
            });
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(AIBinder_associateClass(binder.get(), twin));
    EXPECT_FALSE(AIBinder_associateClass(binder.get(), otherClass()));
    // The proxy still transacts after taking a second class and refusing a third.
    EXPECT_GT(remotePid(binder.get()), 0);
}

TEST_F(RegistryTest, CallsWaitUntilTheServiceStartsItsThreadPool) {
    // Numbers the runs within one process, as when the test is repeated: a go file left by run 0
    // (late-pool-go0) would otherwise release the service of run 1 at once.
    static int run = 0;
    const std::string name = "zubo.test.IEcho/late-pool" + std::to_string(run);
    const std::string go = ServiceLauncher::registryDir() + "/late-pool-go" + std::to_string(run);
    run++;
    ASSERT_GT(launch("latePoolService", {name, go}), 0);
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    ASSERT_NE(binder.get(), nullptr);
    auto ping = std::async(std::launch::async, [&binder] { return AIBinder_ping(binder.get()); });
    // Published, but no thread takes calls yet.
    EXPECT_EQ(ping.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The file's mere existence is the signal, so it is created and closed with nothing written.
    int fd = open(go.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(ping.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(ping.get(), STATUS_OK);
}

TEST_F(RegistryTest, FolderIsCreatedPrivate) {
    std::string dir = ServiceLauncher::registryDir() + "/fresh";
    // The probe gets a path that nothing has made yet, so publishing has to create the folder.
    pid_t pid = launch("publishProbe", {"probe/instance"}, {"ZUBO_BINDER_DIR=" + dir});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ServiceLauncher::instance().wait(pid), 0);
    struct stat st = {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 0777 strips the file type from st_mode; what remains must be 0700, which gives
    // group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// One kind of folder that must be refused. The name is both the folder's name under base and the
// test's suffix, so it has to be unique and made of characters that gtest accepts. make is a plain
// function pointer, so its lambdas cannot capture and get base as an argument.
struct UnsafeFolder {
    const char* name;
    // Makes the folder at path unsafe; false if this environment cannot (the case is skipped).
    bool (*make)(const std::string& path, const std::string& base);
};

class RefusedFolderTest : public RegistryTest, public ::testing::WithParamInterface<UnsafeFolder> {};

TEST_P(RefusedFolderTest, IsRefusedForPublishingAndLookups) {
    const UnsafeFolder& folder = GetParam();
    std::string base = ServiceLauncher::registryDir();
    std::string path = base + "/" + folder.name;
    if (!folder.make(path, base)) GTEST_SKIP() << "cannot make this folder here";
    // The environment variable applies to the probe alone; this process keeps using its usual
    // folder.
    pid_t pid = launch("refusedFolderProbe", {}, {"ZUBO_BINDER_DIR=" + path});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ServiceLauncher::instance().wait(pid), 0);
}

INSTANTIATE_TEST_SUITE_P(
        Folders, RefusedFolderTest,
        ::testing::Values(UnsafeFolder{"groupWritable",
                                       [](const std::string& p, const std::string&) {
                                           // mkdir's mode is cut down by the umask (0770 under
                                           // umask 022 becomes 0750), so chmod sets the group's
                                           // write bit explicitly.
                                           return mkdir(p.c_str(), 0700) == 0 &&
                                                  chmod(p.c_str(), 0770) == 0;
                                       }},
                          UnsafeFolder{"othersReadable",
                                       [](const std::string& p, const std::string&) {
                                           // 0705 leaves the group with nothing and gives others
                                           // read and search, so access for others is the one
                                           // thing wrong.
                                           return mkdir(p.c_str(), 0700) == 0 &&
                                                  chmod(p.c_str(), 0705) == 0;
                                       }},
                          UnsafeFolder{"symlink",
                                       [](const std::string& p, const std::string& base) {
                                           // The link leads to the folder that other tests publish
                                           // in successfully, so the link itself must be the
                                           // reason for the refusal.
                                           return symlink(base.c_str(), p.c_str()) == 0;
                                       }},
                          UnsafeFolder{"plainFile",
                                       [](const std::string& p, const std::string&) {
                                           // Private to its owner (0600), so that only its not
                                           // being a folder can count against it.
                                           int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC,
                                                         0600);
                                           return fd >= 0 && close(fd) == 0;
                                       }},
                          UnsafeFolder{"foreignOwner",
                                       [](const std::string& p, const std::string&) {
                                           // Only root can give a folder away.
                                           return mkdir(p.c_str(), 0700) == 0 &&
                                                  chown(p.c_str(), 4242, 4242) == 0;
                                       }}),
        [](const ::testing::TestParamInfo<UnsafeFolder>& info) { return info.param.name; });

}  // namespace
