#include "SimRunner.h"

#include <CameraProviderConnector.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <thread>

#include "LinePrinter.h"
#include "LogRelay.h"
#include "OptionChecks.h"
#include "ScenarioLoader.h"
#include "ServiceRegistry.h"
#include "Signals.h"
#include "StatusText.h"
#include "ZuboProviderSim.h"

namespace zubo::sim {
namespace {

constexpr const char* kInstance = kZuboCameraProviderInstance;
constexpr int kExitCannotServe = 1;
constexpr int kExitUsage = 2;
// The shell's convention for a command ended by a signal: SIGINT is 2, so this is 130.
constexpr int kExitInterrupted = 128 + SIGINT;

// Hands the status back so that a caller can print the reason and return in one statement.
int fail(int status, const std::string& message) {
    tools::LinePrinter::instance().err("zubo-provider-sim: " + message);
    return status;
}

// Refuses a name another provider serves, unless asked to take it over. On a device only
// whether the name is taken can be known, not by whom.
bool mayPublish(const std::string& instance, bool replace) {
    std::string error;
    if (tools::ServiceRegistry::refused(&error)) {
        fail(kExitCannotServe, "cannot publish " + instance + ": " + error);
        return false;
    }
    // Three outcomes: a pid above 0 names the owner, 0 means that nobody holds the name, and no
    // value means that the registry cannot tell, so the service manager is asked instead.
    std::optional<pid_t> pid = tools::ServiceRegistry::pidOf(instance);
    std::string owner;
    if (pid.has_value()) {
        if (*pid == 0) return true;
        owner = "pid " + std::to_string(*pid);
    } else {
        // checkService returns at once instead of waiting for the service to appear. SpAIBinder
        // takes over the reference it returns and releases it at the end of this block.
        ndk::SpAIBinder existing(AServiceManager_checkService(instance.c_str()));
        if (existing.get() == nullptr) return true;
        owner = "another process";
    }
    if (!replace) {
        fail(kExitCannotServe, instance + " is already served by " + owner +
                                       " (stop it first, or give --replace to take the name over)");
        return false;
    }
    tools::LinePrinter::instance().out("zubo-provider-sim: taking " + instance + " over from " +
                                       owner +
                                       ", which keeps running but is no longer reachable by name");
    return true;
}

}  // namespace

int SimRunner::run(int argc, char** argv) {
    // Taken by one thread with sigwait, so blocked before any other thread (binder's included)
    // exists: threads inherit the mask.
    sigset_t signals = tools::blockUnlessIgnored({SIGINT, SIGTERM, SIGUSR1});
    signal(SIGPIPE, SIG_IGN);

    CLI::App app{
            "zubo-provider-sim: a camera provider service that behaves as a scenario says.\n"
            "Without a scenario it echoes every request (command, payload, descriptors).\n"
            "SIGUSR1 prints the counts of requests, registrations and callbacks; SIGTERM and "
            "Ctrl-C (SIGINT) stop it.\nExit status: 0 stopped by SIGTERM, 130 by Ctrl-C, 1 cannot "
            "serve, 2 bad usage or scenario, or what the scenario's death says."};
    std::string scenarioPath;
    std::string instance = kInstance;
    std::string logFilters;
    int verbosity = 0;
    uint32_t threads = 4;
    bool replace = false;
    bool quiet = false;
    app.add_option("-s,--scenario", scenarioPath, "Scenario file (JSON); see tools/README.md")
            ->type_name("FILE")
            ->check(tools::nonEmpty("file name"));
    app.add_option("--instance", instance, "Instance name to publish")
            ->capture_default_str()
            ->check(tools::nonEmpty("instance name"));
    app.add_flag("--replace", replace,
                 "Take the name over from a provider that serves it (that one keeps running)");
    app.add_option("--threads", threads, "Binder threads")
            ->capture_default_str()
            ->check(CLI::Range(1, 64));
    app.add_flag("-v,--verbose", verbosity,
                 "Show the binder runtime's log lines (-vv: every tag's) as well as every error "
                 "line");
    app.add_option("--log", logFilters, tools::LogRelay::kOptionHelp)->type_name("FILTERS");
    app.add_flag("-q,--quiet", quiet,
                 "No line per call (a busy host makes thousands a second): instead, once a second "
                 "in which calls came, one line with their rates and the counts. Start-up, "
                 "stopping, deaths, dropped hosts and errors are still shown");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        return fail(kExitUsage, std::string(e.what()) + " (try --help)");
    }
    std::string error;
    // The binder runtime is the one library of a provider process that logs.
    if (!tools::LogRelay::installFromCommandLine(
                tools::LogRelay::verboseFilters(verbosity, "binder_ndk"), logFilters, &error)) {
        return fail(kExitUsage, error);
    }

    Scenario scenario;
    if (!scenarioPath.empty()) {
        try {
            scenario = ScenarioLoader::load(scenarioPath);
        } catch (const ScenarioError& e) {
            return fail(kExitUsage, e.what());
        }
    }
    if (!mayPublish(instance, replace)) return kExitCannotServe;

    tools::LinePrinter& printer = tools::LinePrinter::instance();
    std::string description = scenario.description.empty() ? "" : " - " + scenario.description;
    auto service = ndk::SharedRefBase::make<ZuboProviderSim>(scenario, instance, printer, quiet);
    ABinderProcess_setThreadPoolMaxThreadCount(threads);
    binder_exception_t published =
            AServiceManager_addService(service->asBinder().get(), instance.c_str());
    if (published != EX_NONE) {
        return fail(kExitCannotServe,
                    "cannot publish " + instance + " (" + tools::exceptionName(published) + ")");
    }

    ZuboProviderSim* sim = service.get();
    std::thread([signals, sim, &printer] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            if (received == SIGUSR1) {
                printer.out(sim->counts());
                continue;
            }
            // Ctrl-C interrupts it as it does any command, so that `sim && next` goes no
            // further; SIGTERM is how scripts and service managers stop a service, cleanly.
            // Either way its name goes with it.
            printer.out(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
            tools::ServiceRegistry::withdrawPublished();
            sim->exitNow(received == SIGINT ? kExitInterrupted : 0);
        }
    }).detach();

    printer.out("zubo-provider-sim: serving " + instance + " (pid " + std::to_string(getpid()) +
                ", scenario " + scenario.source + description + ")");
    printer.out(
            "zubo-provider-sim: a host using the client library sees each reply's payload and "
            "descriptors only; the reply's command, result and message are shown here");
    ABinderProcess_startThreadPool();
    sim->start();
    printer.out("zubo-provider-sim: ready");
    ABinderProcess_joinThreadPool();
    return kExitCannotServe;  // joinThreadPool does not return
}

}  // namespace zubo::sim
