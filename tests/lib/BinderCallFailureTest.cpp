// An exception out of a binder call (here an allocation failure the runtime's functions are made
// to throw, as libbinder_ndk would on running out of memory) has crossed code built without
// exceptions, which skipped its cleanups: the library does not carry on, but logs the reason at
// fatal priority and aborts. Each case runs in a process of its own, which the abort ends.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "BinderHooks.h"
#include "ConnectorTestBase.h"
#include "FreshDeathTest.h"
#include "RecordingCallback.h"

namespace zubo::test {
namespace {

using Connector = CameraProviderConnectorAidl;

struct FatalCase {
    const char* name;
    BinderCall call;
    // Whether the connector connects before the hook is set.
    bool connectFirst;
    // What then makes the library reach the call.
    std::function<void(Connector&, pid_t provider)> reach;
    const char* step;  // as the fatal line names it

    friend void PrintTo(const FatalCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class BinderCallFailureTest : public ConnectorTestBase,
                              public ::testing::WithParamInterface<FatalCase> {
  protected:
    void SetUp() override {
        ConnectorTestBase::SetUp();
        startProvider();
    }

    [[noreturn]] void failInsideTheCall() {
        const FatalCase& c = GetParam();
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // the abort is expected: no core file
        RecordingCallback host;
        // The death recipient is made with the connector.
        std::unique_ptr<Connector> connector;
        if (c.call != BinderCall::deathRecipientNew) connector = std::make_unique<Connector>(&host);
        if (c.connectFirst) connector->connectZuboCameraProvider();
        beforeNext(c.call, [] { throw std::bad_alloc(); });
        if (connector == nullptr) connector = std::make_unique<Connector>(&host);
        c.reach(*connector, pid);
        // The deadline for an abort on a binder thread (the death notice's unlink): the abort
        // ends the process, and with it this wait. Reaching the end means the library carried on.
        std::this_thread::sleep_for(kDeadline);
        std::fprintf(stderr, "the library carried on\n");
        std::_Exit(0);
    }
};

TEST_P(BinderCallFailureTest, IsNotResumedFromTheLibraryAbortsWithAFatalLine) {
    zubo::testing::useFreshDeathTestProcesses();
    EXPECT_EXIT(failInsideTheCall(), ::testing::KilledBySignal(SIGABRT),
                std::string(GetParam().step) +
                        " threw std::bad_alloc inside binder, whose state is now unknown");
}

INSTANTIATE_TEST_SUITE_P(
        Calls, BinderCallFailureTest,
        ::testing::Values(FatalCase{"MakingTheDeathRecipient", BinderCall::deathRecipientNew, false,
                                    [](Connector&, pid_t) {}, "make the death recipient"},
                          FatalCase{"Lookup", BinderCall::waitForService, false,
                                    [](Connector& c, pid_t) { c.connectZuboCameraProvider(); },
                                    "look up ZuboCameraProvider"},
                          FatalCase{"DeathLink", BinderCall::linkToDeath, false,
                                    [](Connector& c, pid_t) { c.connectZuboCameraProvider(); },
                                    "link to death"},
                          FatalCase{"Registration", BinderCall::transact, true,
                                    [](Connector& c, pid_t) { c.setCallbackToKmx(nullptr); },
                                    "set callback to kmx aidl"},
                          FatalCase{"UnlinkOnDeath", BinderCall::unlinkToDeath, true,
                                    [](Connector&, pid_t provider) { killService(provider); },
                                    "unlink from death"}),
        [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zubo::test
