// What a host process may do around the library, each host run in a process of its own (started
// through the service launcher) against a provider in another: exit while the service is calling
// its callback on a binder thread, and fork before and after using the library. The test watches
// from outside, with deadlines; the hosts report through their exit status and small result files.
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
#include <tuple>
#include <vector>

#include "LogCapture.h"
#include "RecordingCallback.h"
#include "ServiceLauncher.h"
#include "TestSupport.h"
#include "connector/CameraProviderConnectorAidl.h"

namespace zubo::test {
namespace {

using IZuboCameraProvider = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

int32_t entry(const std::string& command, const std::string& data) {
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    return submitZuboCameraProviderLORClient(command, bytes(data), {}, out, outFds);
}

// The reply to an "echo" through the entry point, as text.
std::string echo(const std::string& payload) {
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    submitZuboCameraProviderLORClient("submitToKmx", bytes(std::string("echo\0", 5) + payload), {},
                                      out, outFds);
    for (int fd : outFds) close(fd);
    return text(out);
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

// The text of the file at path once it exists, or "(none)" at the deadline.
std::string awaitFile(const std::string& path) {
    if (!waitUntil([&] { return access(path.c_str(), F_OK) == 0; })) return "(none)";
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
ZUBO_TEST_FRESH_SERVICE(hostExitingDuringAServiceCall) {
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

// --- Fork before and after the library's first use ---------------------------------------------

// The forking host's callback: counts death notices; with a provider that stays dead, its death
// handler asks for a request, which waits in the lookup with the connector's lock held.
struct ForkingHost {
    std::atomic<bool> submitFromNotice{false};
    RecordingCallback callback{[this](const CallbackCall& call, std::string&,
                                      std::vector<uint8_t>&, std::vector<int32_t>&) {
        if (call.command == kZuboCameraProviderServiceDied && submitFromNotice.exchange(false)) {
            echo("from the notice");
        }
    }};
};

// What the stand-in counts of a process's binder use: death recipients made and deleted,
// lookups, links and unlinks, local binder objects made and destroyed. A call that would reach
// the parent's runtime aborts a forked child; these show the calls that would not.
struct BinderUse {
    int64_t liveRecipients = ABinderTesting_liveDeathRecipientCount();
    int64_t lookups =
            ABinderTesting_waitForServiceCallCount() + ABinderTesting_checkServiceCallCount();
    int64_t links = ABinderTesting_linkToDeathCallCount();
    int64_t unlinks = ABinderTesting_unlinkToDeathCallCount();
    int64_t liveLocalBinders = ABinderTesting_liveLocalBinderCount();

    bool operator==(const BinderUse& other) const {
        return liveRecipients == other.liveRecipients && lookups == other.lookups &&
               links == other.links && unlinks == other.unlinks &&
               liveLocalBinders == other.liveLocalBinders;
    }
};

// The child's binder use when it was forked.
BinderUse* gChildStart = nullptr;

// The child's use of the library, through the entry point as a host's would be, and the
// destruction of a connector of its own and of one the parent had connected (if any). Returns
// what went wrong; empty if nothing did. Any call into binder that reaches the runtime would
// have aborted the child; the stand-in's counters show the others.
std::string useTheLibraryInTheChild(pid_t parent,
                                    std::shared_ptr<CameraProviderConnectorAidl>& parentsConnector) {
    zubo::testing::LogCapture log;
    std::string failed;
    auto check = [&failed](bool ok, const std::string& what) {
        if (!ok) failed += " [" + what + "]";
    };
    check(entry("hasSetCallback", "") == -1, "hasSetCallback answers -1");

    std::vector<uint8_t> out = bytes("untouched");
    std::vector<int32_t> outFds{-7};
    check(submitZuboCameraProviderLORClient("submitToKmx", bytes(std::string("echo\0x", 6)), {},
                                            out, outFds) == 0,
          "submitToKmx returns 0");
    check(text(out) == "untouched" && outFds == std::vector<int32_t>{-7},
          "submitToKmx leaves the outputs");

    static RecordingCallback childHost;
    check(entry("setCallbackToKmx", pointerBytes(&childHost)) == -1, "setCallbackToKmx answers -1");
    check(entry("hasSetCallback", "") == -1, "hasSetCallback still answers -1");
    {
        CameraProviderConnectorAidl own(&childHost);
        own.connectZuboCameraProvider();
    }
    parentsConnector.reset();

    const std::vector<std::string> lines = log.messages("RQS-CamProConn");
    const std::string refused =
            "connect ZuboCameraProvider aidl failed: forked from pid " + std::to_string(parent);
    check(std::count_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.rfind(refused, 0) == 0; }) == 3,
          "one refusal line per connect");
    for (const char* failure : {"submit to kmx aidl failed ", "set callback to kmx aidl failed "}) {
        check(std::find(lines.begin(), lines.end(), failure + pointerText(nullptr)) != lines.end(),
              std::string(failure) + "with no proxy");
    }
    // Nor did the binder runtime have anything to say about the library's use of it.
    const std::vector<std::string> binder = log.messages("binder_ndk");
    check(binder.empty(), "no binder line: " + (binder.empty() ? "" : binder.front()));
    check(BinderUse() == *gChildStart, "no death recipient, lookup, link or binder object");
    return failed;
}

// Waits for the child to end; one that does not end by the deadline is killed.
std::string childOutcome(pid_t child) {
    int status = 0;
    const bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "hung";
    }
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status));
}

// Registered before the library's first use, so that a child's exit() runs it after the
// library's exit-time destructors: reaching it means they made no call into binder that reaches
// the runtime (which would have aborted the child), and the counters show they made none of the
// others (exit status 7 if they did). It ends the child there: the binder objects the library
// left alone in it would count as leaks to LeakSanitizer.
pid_t gForkingParent = 0;
void endTheChildAfterExitTimeDestruction() {
    if (getpid() != gForkingParent) _exit(BinderUse() == *gChildStart ? 0 : 7);
}

}  // namespace
}  // namespace zubo::test

// args: mode ("before-use", "connected", "registered" or "lookup-in-progress"), how the child
// ends ("exit" or "_exit"), result file prefix, provider pid. Starts its binder thread pool, uses
// the library (except "before-use"), then forks. The child uses the library too, writes what it
// found to <prefix>.child ("ok" or the failed checks) and ends as told. The parent waits for it,
// then submits (after the test restarted the provider, in "lookup-in-progress"), writes
// <prefix>.parent, and waits for the death of the provider the test stops next. Exit status 0
// when the library's death line came (and the host's notice, when it has a callback); 2..4 when
// the set-up failed, 6 when the death went unnoticed.
ZUBO_TEST_FRESH_SERVICE(hostForking) {
    using namespace zubo::test;
    const std::string& mode = args.at(0);
    const bool childExits = args.at(1) == "exit";
    const std::string& prefix = args.at(2);
    const bool usedFirst = mode != "before-use";
    const bool withCallback = mode == "registered" || mode == "lookup-in-progress";
    gForkingParent = getpid();
    atexit(endTheChildAfterExitTimeDestruction);
    ABinderProcess_startThreadPool();
    static ForkingHost& host = *new ForkingHost();
    // A connector of the host's own, connected too: the child destroys its copy.
    std::shared_ptr<CameraProviderConnectorAidl> ownConnector;
    if (usedFirst) {
        if (withCallback && entry("setCallbackToKmx", pointerBytes(&host.callback)) != 1) return 2;
        if (echo("before") != "before") return 3;
        ownConnector = std::make_shared<CameraProviderConnectorAidl>(nullptr);
        ownConnector->connectZuboCameraProvider();
    }
    if (mode == "lookup-in-progress") {
        host.submitFromNotice = true;
        ::kill(static_cast<pid_t>(std::stol(args.at(3))), SIGKILL);
        // Lookups so far: the process-wide connector's and the own connector's; the next is the
        // notice's.
        if (!waitUntil([] { return ABinderTesting_waitForServiceCallCount() >= 3; })) return 4;
    }

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        gChildStart = new BinderUse();
        // A call into binder would abort the child: its line shows on the test's stderr.
        setenv("ZUBO_LOG_ECHO", "binder_ndk:V *:S", 0);
        const std::string failed = useTheLibraryInTheChild(parent, ownConnector);
        writeFile(prefix + ".child", failed.empty() ? "ok" : "failed:" + failed);
        if (childExits) exit(1);  // ended with 0 by endTheChildAfterExitTimeDestruction
        _exit(0);
    }
    // The parent's own connector goes, so that the death line below is the process-wide one's.
    ownConnector.reset();
    zubo::testing::LogCapture log;
    const std::string outcome = child < 0 ? "fork failed" : childOutcome(child);
    // In "lookup-in-progress" this waits for the notice's lookup, which the restart ends.
    const std::string echoed = echo("after");
    writeFile(prefix + ".parent", !outcome.empty()   ? "child " + outcome
                                  : echoed != "after" ? "echo answered '" + echoed + "'"
                                                      : "ok");
    const bool deathLine =
            log.waitForMessage("RQS-CamProConn", "aidl camera provider died! cookie", kDeadline)
                    .has_value();
    // The notice of the provider the host killed, if any, and that of the one the test stops.
    const size_t notices = mode == "lookup-in-progress" ? 2 : 1;
    const bool told =
            !withCallback || host.callback.waitForCalls(kZuboCameraProviderServiceDied, notices);
    return deathLine && told ? 0 : 6;
}

namespace zubo::test {
namespace {

// When the host forks.
struct ForkCase {
    const char* name;
    const char* mode;
    // The host kills the provider before it forks; the test starts another after the child.
    bool providerRestarts;

    friend void PrintTo(const ForkCase& c, std::ostream* os) {
        *os << c.name;
    }
};

const ForkCase kForkCases[] = {
        {"BeforeFirstUse", "before-use", false},
        {"Connected", "connected", false},
        {"Registered", "registered", false},
        {"WhileTheDeathHandlerWaitsInTheLookup", "lookup-in-progress", true},
};

// How the child ends.
struct ChildEnd {
    const char* name;
    const char* arg;

    friend void PrintTo(const ChildEnd& c, std::ostream* os) {
        *os << c.name;
    }
};

const ChildEnd kChildEnds[] = {{"ChildExits", "exit"}, {"ChildUnderscoreExits", "_exit"}};

class HostForkTest : public HostProcessTest,
                     public ::testing::WithParamInterface<std::tuple<ForkCase, ChildEnd>> {};

// The child makes no call into binder, exit included: on a device (and under the stand-in) one
// would abort it, and the parent would report its signal.
TEST_P(HostForkTest, ChildIsRefusedWithoutCallingBinderAndTheParentGoesOn) {
    const auto& [c, childEnd] = GetParam();
    const std::string prefix = filePrefix();
    const pid_t host = zubo::testing::ServiceLauncher::instance().launch(
            "hostForking", {c.mode, childEnd.arg, prefix, std::to_string(provider)});
    ASSERT_GT(host, 0);
    EXPECT_EQ(awaitFile(prefix + ".child"), "ok");
    if (c.providerRestarts) {
        killService(provider);  // reaps the one the host killed
        provider = startService(Service::fakeProvider);
    }
    EXPECT_EQ(awaitFile(prefix + ".parent"), "ok");
    killService(provider);
    provider = -1;
    EXPECT_EQ(waitForExit(host), 0);
}

INSTANTIATE_TEST_SUITE_P(Uses, HostForkTest,
                         ::testing::Combine(::testing::ValuesIn(kForkCases),
                                            ::testing::ValuesIn(kChildEnds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace zubo::test
