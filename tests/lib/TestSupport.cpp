/*
 * Starts and ends the provider processes the tests talk to, and holds the polling,
 * descriptor-count and pointer-text helpers. Each ZUBO_TEST_SERVICE body defines a service that
 * startService asks the launcher for by name, so the strings there must match the macro names. The
 * pid it returns goes to killService or waitForExit, which use the same launcher.
 */
#include "TestSupport.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "FakeProvider.h"
#include "MalformedReplyProvider.h"
#include "ServiceLauncher.h"

ZUBO_TEST_SERVICE(fakeProvider) {
    FakeProvider::serve();
}

ZUBO_TEST_SERVICE(wrongInterface) {
    serveWrongInterface();
}

ZUBO_TEST_SERVICE(malformedReplies) {
    zubo::test::serveMalformedReplies();
}

namespace zubo::test {
namespace {

pid_t launch(const char* name) {
    return zubo::testing::ServiceLauncher::instance().launch(name);
}

}  // namespace

pid_t startService(Service service) {
    switch (service) {
        case Service::fakeProvider: return launch("fakeProvider");
        case Service::wrongInterface: return launch("wrongInterface");
        case Service::malformedReplies: return launch("malformedReplies");
    }
    return -1;
}

void killService(pid_t pid) {
    if (pid > 0) zubo::testing::ServiceLauncher::instance().kill(pid);
}

int waitForExit(pid_t pid) {
    auto& launcher = zubo::testing::ServiceLauncher::instance();
    // The wait blocks, so it runs on a second thread that the deadline can be held against. A
    // direct ::kill leaves the reaping to that thread, and get() then returns its status.
    auto status = std::async(std::launch::async, [&] { return launcher.wait(pid); });
    if (status.wait_for(kDeadline) != std::future_status::ready) {
        ::kill(pid, SIGKILL);
    }
    return status.get();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it is tried once even with a deadline of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1;  // the iterator's own
}

std::string pointerText(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", pointer);
    return buffer;
}

}  // namespace zubo::test
