// The registry folder: opened once and then used through its descriptor, whatever the length of
// its path, and holding names up to the longest a device takes; watched by one inotify instance
// per process, which lookups never close; followed when it is deleted and made anew.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LaunchingTest.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

class RegistryFolderTest : public LaunchingTest {};

bool appears(const std::string& path) {
    struct stat st;
    return eventually([&] { return lstat(path.c_str(), &st) == 0; });
}

// Descriptors of this process that are inotify instances, and the inodes each one watches.
std::vector<std::pair<int, std::string>> inotifyInstances() {
    std::vector<std::pair<int, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify") {
            continue;
        }
        int fd = std::stoi(entry.path().filename().string());
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        std::string watched;
        for (std::string line; std::getline(info, line);) {
            size_t at = line.find(" ino:");
            if (line.rfind("inotify", 0) == 0 && at != std::string::npos) {
                watched += line.substr(at + 5, line.find(' ', at + 5) - at - 5) + " ";
            }
        }
        found.emplace_back(fd, watched);
    }
    return found;
}

std::string hexInode(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    char text[32];
    snprintf(text, sizeof(text), "%llx ", static_cast<unsigned long long>(st.st_ino));
    return text;
}

// Whether the process's one inotify instance watches the folder at path.
bool watches(const std::vector<std::pair<int, std::string>>& instances, const std::string& path) {
    return instances.size() == 1 &&
           (" " + instances[0].second).find(" " + hexInode(path)) != std::string::npos;
}

TEST_F(RegistryFolderTest, WaitsShareOneWatchThatLookupsNeverClose) {
    std::vector<std::pair<int, std::string>> first;
    for (int round = 0; round < 3; round++) {
        const std::string name = "zubo.test.IEcho/watched" + suffix + "-" + std::to_string(round);
        auto waiter = detachedAsync([name] { return waitForEcho(name); });
        pid_t pid = launch("echoService", {name});
        ASSERT_GT(pid, 0);
        ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
        EXPECT_NE(waiter.get().get(), nullptr);
        // The same instance, still open and watching the folder, after every wait.
        std::vector<std::pair<int, std::string>> now = inotifyInstances();
        ASSERT_TRUE(watches(now, ServiceLauncher::registryDir())) << "round " << round;
        if (round == 0) first = now;
        EXPECT_EQ(now, first) << "round " << round;
    }
}

TEST_F(RegistryFolderTest, WaiterFollowsTheFolderWhenItIsMadeAnew) {
    const std::string name = "zubo.test.IEcho/remade" + suffix;
    const std::string folder = ServiceLauncher::registryDir();
    auto waiter = detachedAsync([name] { return waitForEcho(name); });
    // Once the waiter watches the folder, the folder goes.
    ASSERT_TRUE(eventually([&] { return watches(inotifyInstances(), folder); }));
    std::filesystem::remove_all(folder);
    // A service makes it anew and publishes there.
    pid_t pid = launch("echoService", {name});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    ndk::SpAIBinder echo = waiter.get();
    ASSERT_NE(echo.get(), nullptr);
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

TEST_F(RegistryFolderTest, FolderOpenedOnceIsUsedThroughItsDescriptor) {
    const std::string folder = ServiceLauncher::registryDir() + "/swapped" + suffix;
    const std::vector<std::string> env = {"ZUBO_BINDER_DIR=" + folder};
    const std::string name = "zubo.test.IEcho/swap";
    pid_t service = launch("echoService", {name}, env);
    ASSERT_GT(service, 0);
    const std::string ready = folder + "-ready", go = folder + "-go";
    pid_t prober = launch("lookupProbe", {name, std::to_string(service), ready, go}, env);
    ASSERT_GT(prober, 0);
    ASSERT_TRUE(appears(ready));
    // Another folder of ours takes the path, with an impostor under the name.
    ASSERT_EQ(rename(folder.c_str(), (folder + ".first").c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_GT(launch("otherService", {name}, env), 0);
    ASSERT_TRUE(appears(entryPath(folder, name)));
    int fd = open(go.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // The prober's second lookup still went to the folder it opened: the echo service.
    EXPECT_EQ(ServiceLauncher::instance().wait(prober), 0);
}

struct LongNames {
    const char* name;
    bool longFolder;  // a folder path far longer than a socket address holds
    std::vector<std::string> instances;
};

const std::string kDeviceName =
        "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider/default";
// The longest name a device's service manager takes (127 characters); with its '/' written
// %2F, past the entry names' length, so the entry ends in a hash.
const std::string kLongName = "zubo.test.IEcho/" + std::string(111, 'n');
const std::string kSharedPrefix = "zubo.test.IEcho/" + std::string(100, 'p');

class LongNamesTest : public RegistryFolderTest, public ::testing::WithParamInterface<LongNames> {};

TEST_P(LongNamesTest, ArePublishedAndFound) {
    std::string folder = ServiceLauncher::registryDir() + "/names" + suffix;
    if (GetParam().longFolder) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        folder += "/" + std::string(200, 'f');
    }
    const std::vector<std::string> env = {"ZUBO_BINDER_DIR=" + folder};
    std::vector<pid_t> services;
    for (const std::string& instance : GetParam().instances) {
        services.push_back(launch("echoService", {instance}, env));
        ASSERT_GT(services.back(), 0);
    }
    // Each is found, from another process, as itself.
    for (size_t i = 0; i < services.size(); i++) {
        EXPECT_EQ(runToEnd("lookupProbe", {GetParam().instances[i], std::to_string(services[i])},
                           env),
                  0)
                << GetParam().instances[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
        Names, LongNamesTest,
        ::testing::Values(LongNames{"deviceNameInALongFolder", true, {kDeviceName}},
                          LongNames{"longName", false, {kLongName}},
                          LongNames{"longNameInALongFolder", true, {kLongName}},
                          LongNames{"longNamesSharingAPrefix",
                                    false,
                                    {kSharedPrefix + "-first", kSharedPrefix + "-second"}}),
        [](const ::testing::TestParamInfo<LongNames>& info) { return info.param.name; });

}  // namespace
