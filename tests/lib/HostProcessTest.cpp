// What a host process may do around the library, each host run in a process of its own (started
// through the service launcher) against a provider in another: exit while the service is calling
// its callback on a binder thread. The test watches from outside, with deadlines; the hosts
// report through their exit status and small result files.
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingCallback.h"
#include "ServiceLauncher.h"
#include "TestSupport.h"

namespace zubo::test {
namespace {

using IZuboCameraProvider = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

int32_t entry(const std::string& command, const std::string& data) {
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    return submitZuboCameraProviderLORClient(command, bytes(data), {}, out, outFds);
}

bool writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary);
        out << text;
        if (!out) return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

// A provider call of the test's own, over a proxy of this process (not the library's).
struct Answer {
    bool ok = false;
    std::string message;
    std::string payload;
};

Answer askProvider(const std::string& command, const std::string& payload) {
    ndk::SpAIBinder binder(AServiceManager_checkService(kZuboCameraProviderInstance));
    std::shared_ptr<IZuboCameraProvider> provider = IZuboCameraProvider::fromBinder(binder);
    Answer answer;
    if (provider == nullptr) return answer;
    IZuboCameraProvider::DataIPC request, reply;
    request.command = command;
    request.payload = bytes(payload);
    answer.ok = provider->submitRequest(request, &reply).isOk();
    answer.message = reply.message;
    answer.payload = text(reply.payload);
    return answer;
}

// Registrations the provider has taken (its "stats" answer is "<registrations> <requests>").
int registrations() {
    const Answer stats = askProvider("stats", "");
    return stats.ok ? std::atoi(stats.payload.c_str()) : -1;
}

class HostProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ABinderProcess_startThreadPool();
        provider = startService(Service::fakeProvider);
        ASSERT_GT(provider, 0);
    }
    void TearDown() override {
        killService(provider);
    }

    // A path for this test's result files, in the run's private registry folder.
    static std::string filePrefix() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return zubo::testing::ServiceLauncher::registryDir() + "/host-" + name;
    }

    pid_t provider = -1;
};

// --- Exit while the service is calling the host ---------------------------------------------

// Holds the service's call in the host's callback until released, which may be never. Never
// destroyed: the call may still be running when the process has finished exiting.
struct HeldCall {
    std::atomic<bool> entered{false};
    std::atomic<bool> onMainThread{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id mainThread = std::this_thread::get_id();
    std::string goFile;  // "returns" case: the test creates it once the answer reached it
};

HeldCall& held() {
    static HeldCall* call = new HeldCall();
    return *call;
}

RecordingCallback& heldHost() {
    static RecordingCallback* host = new RecordingCallback(
            [](const CallbackCall& call, std::string& outCommand, std::vector<uint8_t>& outData,
               std::vector<int32_t>&) {
                if (call.command != "fromService") return;
                held().onMainThread = std::this_thread::get_id() == held().mainThread;
                held().entered = true;
                held().released.wait();
                outCommand = "answeredDuringExit";
                outData = call.data;
            });
    return *host;
}

// Registered before the library's first use, so that exit runs it after the library's own
// exit-time destructors: the held call then returns into a library whose process-wide
// connector is gone. Exit finishes once the service has the answer.
void releaseTheHeldCallAtExit() {
    held().release.set_value();
    if (!waitUntil([] { return access(held().goFile.c_str(), F_OK) == 0; })) _exit(5);
}

}  // namespace
}  // namespace zubo::test

// args: "stays-blocked" or "returns", the go file. Registers through the entry point, waits
// until the service's call has entered its callback, then exits with the call still in it.
// Exit status 0 once exit() has finished; 2 if registering failed, 3 if the call never came,
// 4 if it came on the main thread, 5 if the service never got the answer given during exit.
ZUBO_TEST_SERVICE(hostExitingDuringAServiceCall) {
    using namespace zubo::test;
    RecordingCallback& host = heldHost();
    held();
    if (args.at(0) == "returns") {
        held().goFile = args.at(1);
        atexit(releaseTheHeldCallAtExit);
    }
    ABinderProcess_startThreadPool();
    if (entry("setCallbackToKmx", pointerBytes(&host)) != 1) return 2;
    if (!waitUntil([] { return held().entered.load(); })) return 3;
    if (held().onMainThread) return 4;
    exit(0);
}

namespace zubo::test {
namespace {

struct ExitCase {
    const char* name;
    const char* mode;
    bool callReturns;

    friend void PrintTo(const ExitCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class HostExitTest : public HostProcessTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(HostExitTest, ExitWhileTheServiceIsCallingTheHostFinishes) {
    const ExitCase& c = GetParam();
    const std::string goFile = filePrefix() + ".go";
    const pid_t host = zubo::testing::ServiceLauncher::instance().launch(
            "hostExitingDuringAServiceCall", {c.mode, goFile});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(waitUntil([] { return registrations() >= 1; }));

    // The provider calls every registered callback; in the host that is a binder thread's work.
    auto answer = std::async(std::launch::async, [] { return askProvider("callback", "ping"); });
    if (c.callReturns) {
        ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
        const Answer got = answer.get();
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.message, "answeredDuringExit");
        EXPECT_EQ(got.payload, "ping");
        ASSERT_TRUE(writeFile(goFile, "go"));
    }
    EXPECT_EQ(waitForExit(host), 0);  // not killed for hanging, no crash
    if (!c.callReturns) {
        // The host went with the call unanswered: the service's call fails, and so does ours.
        ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
        EXPECT_FALSE(answer.get().ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, HostExitTest,
                         ::testing::Values(ExitCase{"CallbackStaysBlocked", "stays-blocked", false},
                                           ExitCase{"CallbackReturnsDuringExit", "returns", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zubo::test
