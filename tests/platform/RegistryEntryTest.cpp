// A registry entry lives as long as its service: a lookup that meets the entry of a service that
// is gone removes it, as a device's service manager forgets a service whose process is gone, and
// a process withdraws its own entries when it ends, but never one that another service has
// taken over. Removing an entry never undoes a newer publication under the name.
#include <android/binder_manager.h>
#include <binder_testing/binder_testing.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LaunchingTest.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "registry/Registry.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

class RegistryEntryTest : public LaunchingTest {
  protected:
    static std::string entryPath(const std::string& name) {
        return ServiceLauncher::registryDir() + "/" + Registry::entryName(name);
    }
    // The inode of the socket file at name's entry, or 0.
    static ino_t entryInode(const std::string& name) {
        struct stat st = {};
        return lstat(entryPath(name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
    }
};

TEST_F(RegistryEntryTest, ALookupThatMeetsTheEntryOfAServiceThatIsGoneRemovesIt) {
    const std::string name = "zubo.test.IEcho/gone" + suffix;
    pid_t pid = launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ASSERT_NE(waitForEcho(name).get(), nullptr);
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    // Left behind until something meets it; the listing only reports it.
    ASSERT_NE(entryInode(name), 0u);
    EXPECT_EQ(ABinderTesting_servicePid(name.c_str()), 0);
    ASSERT_NE(entryInode(name), 0u);
    EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);
    EXPECT_EQ(entryInode(name), 0u) << "the entry of a service that is gone is still there";
}

TEST_F(RegistryEntryTest, AProcessWithdrawsItsOwnEntriesButNotOneTakenOver) {
    const std::string kept = "zubo.test.IEcho/withdrawn" + suffix;
    const std::string taken = "zubo.test.IEcho/taken-over" + suffix;
    ndk::SpAIBinder local = newEchoService();
    ASSERT_EQ(AServiceManager_addService(local.get(), kept.c_str()), EX_NONE);
    ASSERT_EQ(AServiceManager_addService(local.get(), taken.c_str()), EX_NONE);
    ASSERT_NE(entryInode(kept), 0u);
    const ino_t ours = entryInode(taken);
    // Another service takes one name over, renaming its socket over our entry.
    pid_t other = launch("echoService", {taken});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(eventually([&] { return entryInode(taken) != ours; }));

    ABinderTesting_withdrawPublishedServices();
    EXPECT_EQ(entryInode(kept), 0u);
    EXPECT_NE(entryInode(taken), 0u);
    EXPECT_EQ(ABinderTesting_servicePid(taken.c_str()), other);
}

// A lookup may remove an entry that a restarted service replaces at that very moment. Here one
// thread keeps removing socket A, as a lookup that found A dead does, while the entry keeps
// turning from A into B, as a restart renames its socket over it: B must stay every time. (A
// stress test: a removal that looks, then unlinks, loses B about once in some thousand turns.)
TEST_F(RegistryEntryTest, RemovingAnEntryNeverUndoesANewerPublication) {
    const std::string name = "zubo.test.IEcho/raced" + suffix;
    const std::string entry = Registry::entryName(name);
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder();
    ASSERT_NE(folder, nullptr);
    // Two sockets, each kept under a second name of its own so that it can be put back.
    ino_t a = 0;
    ino_t b = 0;
    int fdA = Registry::instance().publish(*folder, name, &a);
    ASSERT_EQ(linkat(folder->fd, entry.c_str(), folder->fd, ".keep-a", 0), 0);
    int fdB = Registry::instance().publish(*folder, name, &b);
    ASSERT_EQ(linkat(folder->fd, entry.c_str(), folder->fd, ".keep-b", 0), 0);
    auto link = [&](const char* kept, const char* step) {
        return linkat(folder->fd, kept, folder->fd, step, 0) == 0;
    };
    auto renameOver = [&](const char* step) {
        return renameat(folder->fd, step, folder->fd, entry.c_str()) == 0;
    };
    std::atomic<bool> done{false};
    std::thread remover([&] {
        while (!done) Registry::withdraw(*folder, name, a);
    });
    int lost = 0;
    for (int i = 0; i < 20000 && lost == 0; ++i) {
        ASSERT_TRUE(link(".keep-a", ".step-a") && link(".keep-b", ".step-b"));
        // Back to back, so that the remover meets A just before B replaces it.
        ASSERT_TRUE(renameOver(".step-a"));  // the remover may take this one
        ASSERT_TRUE(renameOver(".step-b"));
        if (!eventually([&] { return entryInode(name) == b; }, std::chrono::seconds(5))) ++lost;
    }
    done = true;
    remover.join();
    EXPECT_EQ(lost, 0) << "the newer socket was removed";
    for (const char* kept : {".keep-a", ".keep-b", entry.c_str()}) unlinkat(folder->fd, kept, 0);
    close(fdA);
    close(fdB);
}

// Names may start with '.' (a device takes them): their entries must not be hidden, nor be "."
// and "..", nor meet the temporary names of a service being published.
TEST_F(RegistryEntryTest, NamesThatStartWithADotArePublishedFoundAndListed) {
    const std::vector<std::string> names = {".", "..", ".hidden", ".tmp-1-0", ".gone-1-0"};
    std::map<std::string, pid_t> services;
    for (const std::string& name : names) {
        services[name] = launch("echoService", {name});
        ASSERT_GT(services[name], 0);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(runToEnd("lookupProbe", {name, std::to_string(services[name])}), 0) << name;
    }
    std::map<std::string, pid_t> listed;
    ABinderTesting_forEachPublishedService(
            [](const char* instance, pid_t pid, void* cookie) {
                (*static_cast<std::map<std::string, pid_t>*>(cookie))[instance] = pid;
            },
            &listed);
    for (const std::string& name : names) EXPECT_EQ(listed[name], services[name]) << name;
}

}  // namespace
