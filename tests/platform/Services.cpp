// Service processes the tests start through the launcher.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/log.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;

// args: instance name [, max binder threads]
ZUBO_TEST_SERVICE(echoService) {
    uint32_t maxThreads = args.size() > 1 ? static_cast<uint32_t>(std::atoi(args[1].c_str())) : 15;
    return serveEcho(args.at(0), maxThreads);
}

// args: instance name
ZUBO_TEST_SERVICE(otherService) {
    return serveOther(args.at(0));
}

// Tries to use the registry folder given in ZUBO_BINDER_DIR; exits 0 if it is refused
// everywhere (publish, lookup, wait) with an error line naming the folder each time, 1 if
// anything got through, 2 if a refusal went unexplained.
ZUBO_TEST_SERVICE(refusedFolderProbe) {
    zubo::testing::LogCapture log;
    const std::string folder = getenv("ZUBO_BINDER_DIR");
    size_t explained = 0;
    auto explainedAgain = [&] {
        size_t lines = 0;
        for (const zubo::testing::LogLine& line : log.lines("binder_ndk")) {
            if (line.priority == ANDROID_LOG_ERROR &&
                line.message.find("service folder " + folder + ":") != std::string::npos) {
                lines++;
            }
        }
        bool more = lines > explained;
        explained = lines;
        return more;
    };
    ndk::SpAIBinder service = newEchoService();
    if (AServiceManager_addService(service.get(), "probe") != EX_ILLEGAL_STATE) return 1;
    if (!explainedAgain()) return 2;
    if (AServiceManager_checkService("other/instance") != nullptr) return 1;
    if (!explainedAgain()) return 2;
    if (AServiceManager_waitForService("other/instance") != nullptr) return 1;
    if (!explainedAgain()) return 2;
    return 0;
}

// Publishes in the registry folder given in ZUBO_BINDER_DIR; exits 0 on success.
ZUBO_TEST_SERVICE(publishProbe) {
    ndk::SpAIBinder service = newEchoService();
    return AServiceManager_addService(service.get(), args.at(0).c_str()) == EX_NONE ? 0 : 1;
}

// args: instance name, path [, max binder threads]. Publishes an echo service but starts its
// thread pool only once path exists.
ZUBO_TEST_SERVICE(latePoolService) {
    if (args.size() > 2) {
        ABinderProcess_setThreadPoolMaxThreadCount(
                static_cast<uint32_t>(std::atoi(args[2].c_str())));
    }
    ndk::SpAIBinder service = newEchoService();
    if (AServiceManager_addService(service.get(), args.at(0).c_str()) != EX_NONE) return 2;
    while (access(args.at(1).c_str(), F_OK) != 0) usleep(1000);
    ABinderProcess_startThreadPool();
    ABinderProcess_joinThreadPool();
    return 0;
}
