// Starts service processes for cross-process tests.
//
// A child forked from a process that already runs threads inherits locks held by threads that
// do not exist in it (and ThreadSanitizer rejects it), so the test process forks one launcher
// process before any thread starts; the launcher, which never starts a thread, forks each
// service on request. Services are functions registered by name (ZUBO_TEST_SERVICE) and run
// in a fresh child of the launcher.
//
// A host of the client library cannot be such a forked child: the library is loaded when the
// test program starts, and it makes no call into binder in a child forked after it was loaded.
// Such a service is registered with ZUBO_TEST_FRESH_SERVICE instead: the launcher's child then
// executes the test program afresh (through ZUBO_TEST_EMULATOR, if set), which runs the service
// in place of its tests, as a host process of its own would.
//
// The launcher starts from a GoogleTest global environment, i.e. when RUN_ALL_TESTS begins and
// after every static registration. Before forking it gives the whole test run a private binder
// registry folder (ZUBO_BINDER_DIR, a fresh temporary folder, removed at the end), so test runs
// in parallel never see each other's services.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace zubo::testing {

// A service's main: gets the launch arguments; its return value is the exit status.
using ServiceMain = int (*)(const std::vector<std::string>& args);

class ServiceLauncher {
  public:
    // The launcher of this test process (started by the global environment).
    static ServiceLauncher& instance();

    // Registers a service function; used through ZUBO_TEST_SERVICE (fresh: false) or
    // ZUBO_TEST_FRESH_SERVICE (fresh: true) at static initialisation.
    static bool registerService(const char* name, ServiceMain main, bool fresh = false);

    // Forks the launcher. Called by the global environment; call it yourself from main() if
    // the test binary has no GoogleTest environment. Must run before any thread starts.
    static void start();

    // The private registry folder of this run.
    static std::string registryDir();

    // Starts the service registered as name in a new process; env entries ("KEY=VALUE") are
    // set in it first. Returns its pid, or -1.
    pid_t launch(const std::string& name, const std::vector<std::string>& args = {},
                 const std::vector<std::string>& env = {});

    // SIGKILLs the service and reaps it. False if it was not a running service of ours.
    bool kill(pid_t pid);

    // Waits for the service to exit and reaps it: its exit status, or -signal if killed by a
    // signal, or -1000 if it is not a service of ours.
    int wait(pid_t pid);

  private:
    ServiceLauncher() = default;
    std::vector<std::string> request(const std::vector<std::string>& message);

    std::mutex lock;
    int channel = -1;  // guarded by lock
};

}  // namespace zubo::testing

#define ZUBO_TEST_SERVICE_CONCAT2(a, b) a##b
#define ZUBO_TEST_SERVICE_CONCAT(a, b) ZUBO_TEST_SERVICE_CONCAT2(a, b)

#define ZUBO_TEST_SERVICE_DEFINE(name, fresh)                                      \
    static int name(const std::vector<std::string>& args);                         \
    static const bool ZUBO_TEST_SERVICE_CONCAT(name, Registered) =                 \
            ::zubo::testing::ServiceLauncher::registerService(#name, name, fresh); \
    static int name([[maybe_unused]] const std::vector<std::string>& args)

// Defines and registers a service function:
//   ZUBO_TEST_SERVICE(echoService) { ...; return 0; }   // args: const std::vector<std::string>&
#define ZUBO_TEST_SERVICE(name) ZUBO_TEST_SERVICE_DEFINE(name, false)
// The same, for a service run in a freshly executed test program (see above).
#define ZUBO_TEST_FRESH_SERVICE(name) ZUBO_TEST_SERVICE_DEFINE(name, true)
