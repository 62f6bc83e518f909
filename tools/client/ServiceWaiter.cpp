#include "ServiceWaiter.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace zubo::client {
namespace {

bool published() {
    AIBinder* binder = AServiceManager_checkService(ServiceWaiter::kInstance);
    if (binder == nullptr) return false;
    AIBinder_decStrong(binder);
    return true;
}

}  // namespace

ServiceWaiter::ServiceWaiter(tools::LinePrinter& printer, ClientEvents& events)
    : printer(printer), events(events) {
}

bool ServiceWaiter::wait(double timeoutSeconds) {
    if (published()) return true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal) {
        printer.err("zubo-client: waiting for " + std::string(kInstance) + " ...");
    }
    static const char* const spinner[] = {"|", "/", "-", "\\"};
    for (unsigned tick = 0;; ++tick) {
        if (events.stopRequested()) break;
        double waited = std::chrono::duration<double>(Clock::now() - start).count();
        if (timeoutSeconds > 0 && waited >= timeoutSeconds) break;
        if (terminal) {
            char text[160];
            std::snprintf(text, sizeof(text), "%s waiting for the provider service %.1f s%s",
                          spinner[tick % 4], waited, timeoutSeconds > 0 ? "" : " (Ctrl-C stops)");
            printer.status(text);
        }
        events.waitForChange(events.deaths(), std::chrono::milliseconds(100));
        if (published()) {
            if (terminal) printer.status("");
            return true;
        }
    }
    if (terminal) printer.status("");
    return false;
}

}  // namespace zubo::client
