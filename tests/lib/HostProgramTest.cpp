// A host as real hosts are: it knows only the library's public header, loads the library by
// file name and drives it through the command entry point, against a provider program.
#include <CameraProviderConnector.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr const char* kLibrary = "libzubo.lor.zubocameraprovider.client.so";

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string text(const std::vector<uint8_t>& b) {
    return {b.begin(), b.end()};
}

std::string contentsOf(int fd) {
    char buffer[64];
    ssize_t n = pread(fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, n) : std::string();
}

// Starts the provider program, under the emulator prefix when the suite runs emulated.
pid_t startProvider() {
    std::vector<std::string> args;
    if (const char* emulator = std::getenv("ZUBO_TEST_EMULATOR"); emulator && *emulator) {
        args.push_back(emulator);
    }
    args.push_back(ZUBO_FAKE_PROVIDER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stopProvider(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class Host : public KMXCallback {
  public:
    void onCallback(const std::string& command, const std::vector<uint8_t>& data,
                    const std::vector<int32_t>& fds, std::string& outCommand,
                    std::vector<uint8_t>& outData, std::vector<int32_t>&) override {
        std::lock_guard<std::mutex> guard(mutex);
        commands.push_back(command);
        if (!fds.empty()) fdContents = contentsOf(fds[0]);
        outCommand = "hostAnswer";
        outData = data;
        outData.push_back('!');
        changed.notify_all();
    }
    bool waitFor(const std::string& command, long count = 1) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, kDeadline, [&] {
            return std::count(commands.begin(), commands.end(), command) >= count;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> commands;
    std::string fdContents;
};

class HostProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/zubo-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        registry = dir;
        setenv("ZUBO_BINDER_DIR", dir, 1);

        library = dlopen(kLibrary, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        entry = reinterpret_cast<SubmitZuboCameraProviderLORClientFn>(
                dlsym(library, "submitZuboCameraProviderLORClient"));
        ASSERT_NE(entry, nullptr);
        // A host process runs binder threads of its own; the library never starts them. The
        // binder runtime came in as the library's dependency, so the handle reaches it.
        auto startThreadPool =
                reinterpret_cast<void (*)()>(dlsym(library, "ABinderProcess_startThreadPool"));
        ASSERT_NE(startThreadPool, nullptr);
        startThreadPool();
        provider = startProvider();
        ASSERT_GT(provider, 0);
    }
    void TearDown() override {
        if (provider > 0) stopProvider(provider);
        std::filesystem::remove_all(registry);
    }

    int32_t run(const std::string& command, const std::string& data,
                const std::vector<int32_t>& fds = {}) {
        out.clear();
        outFds.clear();
        return entry(command, bytes(data), fds, out, outFds);
    }
    std::string pointerData(KMXCallback* callback) {
        std::string data(sizeof(callback), '\0');
        std::memcpy(data.data(), &callback, sizeof(callback));
        return data;
    }

    std::string registry;
    void* library = nullptr;
    SubmitZuboCameraProviderLORClientFn entry = nullptr;
    pid_t provider = -1;
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
};

TEST_F(HostProgramTest, DrivesTheWholeLibraryThroughTheEntryPoint) {
    // A request with payload and a descriptor; the reply's bytes and descriptor come back.
    int fd = memfd_create("host", 0);
    ASSERT_EQ(write(fd, "frame", 5), 5);
    EXPECT_EQ(run("submitToKmx", std::string("echo\0payload", 12), {fd}), 0);
    EXPECT_EQ(text(out), "payload");
    ASSERT_EQ(outFds.size(), 1u);
    EXPECT_EQ(contentsOf(outFds[0]), "frame");
    close(outFds[0]);

    // Registration, then a request of the service's own answered by the host.
    Host host;
    EXPECT_EQ(run("hasSetCallback", ""), -1);
    EXPECT_EQ(run("setCallbackToKmx", pointerData(&host)), 1);
    EXPECT_EQ(run("submitToKmx", std::string("callback\0ping", 13), {fd}), 0);
    EXPECT_TRUE(host.waitFor("fromService"));
    EXPECT_EQ(text(out), "ping!");
    {
        std::lock_guard<std::mutex> guard(host.mutex);
        EXPECT_EQ(host.fdContents, "frame");
    }
    for (int copy : outFds) close(copy);

    // The service dies: the host hears of it, and the registration is gone.
    stopProvider(provider);
    EXPECT_TRUE(host.waitFor("zuboCameraProviderServiceDied"));
    EXPECT_EQ(run("hasSetCallback", ""), -1);

    // It comes back: the next request reconnects, and a new registration answers 1.
    provider = startProvider();
    EXPECT_EQ(run("submitToKmx", std::string("echo\0again", 10)), 0);
    EXPECT_EQ(text(out), "again");
    EXPECT_EQ(run("hasSetCallback", ""), -1);
    EXPECT_EQ(run("setCallbackToKmx", pointerData(&host)), 1);
    EXPECT_EQ(run("hasSetCallback", ""), 1);
    close(fd);

    // The library keeps calling `host` until it is told of this death too.
    stopProvider(provider);
    provider = -1;
    EXPECT_TRUE(host.waitFor("zuboCameraProviderServiceDied", 2));
}

}  // namespace
