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
#include "ScenarioLoader.h"
#include "ZuboProviderSim.h"

namespace zubo::sim {
namespace {

constexpr const char* kInstance = kZuboCameraProviderInstance;

// SIGINT and SIGTERM are taken by one thread with sigwait, so they must be blocked before any
// other thread (binder's included) exists: threads inherit the mask.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

int SimRunner::run(int argc, char** argv) {
    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    CLI::App app{
            "zubo-provider-sim: a camera provider service that behaves as a scenario says.\n"
            "Without a scenario it echoes every request (command, payload, descriptors)."};
    std::string scenarioPath;
    std::string instance = kInstance;
    uint32_t threads = 4;
    app.add_option("-s,--scenario", scenarioPath, "Scenario file (JSON); see tools/README.md");
    app.add_option("--instance", instance, "Instance name to publish")->capture_default_str();
    app.add_option("--threads", threads, "Binder threads")
            ->capture_default_str()
            ->check(CLI::Range(1, 64));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zubo-provider-sim: %s (try --help)\n", e.what());
        return 2;
    }

    Scenario scenario;
    if (!scenarioPath.empty()) {
        try {
            scenario = ScenarioLoader::load(scenarioPath);
        } catch (const ScenarioError& e) {
            std::fprintf(stderr, "zubo-provider-sim: %s\n", e.what());
            return 2;
        }
    }

    tools::LinePrinter& printer = tools::LinePrinter::instance();
    std::string description = scenario.description.empty() ? "" : " - " + scenario.description;
    auto service = ndk::SharedRefBase::make<ZuboProviderSim>(scenario, printer);
    ABinderProcess_setThreadPoolMaxThreadCount(threads);
    binder_exception_t published =
            AServiceManager_addService(service->asBinder().get(), instance.c_str());
    if (published != EX_NONE) {
        std::fprintf(stderr, "zubo-provider-sim: cannot publish %s (exception %d)\n",
                     instance.c_str(), static_cast<int>(published));
        return 1;
    }

    std::thread([signals, &printer] {
        int received = 0;
        sigwait(&signals, &received);
        printer.out(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
        // Binder threads are still running: leave without running destructors under them.
        std::fflush(nullptr);
        _exit(0);
    }).detach();

    printer.out("zubo-provider-sim: serving " + instance + " (pid " + std::to_string(getpid()) +
                ", scenario " + scenario.source + description + ")");
    ABinderProcess_startThreadPool();
    printer.out("zubo-provider-sim: ready");
    ABinderProcess_joinThreadPool();
    return 1;  // joinThreadPool does not return
}

}  // namespace zubo::sim
