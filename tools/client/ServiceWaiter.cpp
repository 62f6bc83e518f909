/*
 * Looks a service up by polling, and puts into words why it is not there. wait gives up at once if
 * the registry is refused, tries one lookup, and only then starts a progress line and polls every
 * 100 ms. When the limit passes, it builds its error with whyNotPublished, which ServiceQuery uses
 * for its own lookups as well.
 */
#include "ServiceWaiter.h"

#include <android/binder_manager.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ProgressLine.h"
#include "ServiceRegistry.h"

namespace zubo::client {

ServiceWaiter::ServiceWaiter(tools::LinePrinter& printer) : printer(printer) {
}

std::string ServiceWaiter::whyNotPublished(const std::string& instance) {
    std::string error;
    std::optional<std::string> folder = tools::ServiceRegistry::folder(&error);
    if (!folder) return "is not published";
    std::string where = " in " + *folder;
    auto entries = tools::ServiceRegistry::published(&error);
    // A listing that failed is treated as empty, so the answer falls through to "is not published"
    // with the folder.
    for (const auto& entry : entries.value_or(std::vector<tools::ServiceRegistry::Entry>{})) {
        if (entry.instance != instance) continue;
        if (entry.pid == 0) {
            return "is not served" + where +
                   " (the name was left behind by a provider that is gone)";
        }
        // There, but it did not take the lookup's connection in time.
        return "is published" + where + " by pid " + std::to_string(entry.pid) +
               ", which does not answer (stopped, or too busy to take a connection)";
    }
    return "is not published" + where;
}

ndk::SpAIBinder ServiceWaiter::wait(const std::string& instance, double timeoutSeconds,
                                    std::string* error) {
    if (tools::ServiceRegistry::refused(error)) {
        *error = "cannot look for the provider service: " + *error;
        return ndk::SpAIBinder();
    }
    ndk::SpAIBinder binder(AServiceManager_checkService(instance.c_str()));
    // Found at the first look: neither the notice nor the progress line appears.
    if (binder.get() != nullptr) return binder;
    // Off a terminal there is no progress line: a wait without limit says once what it waits
    // for, since nothing else would; a limited one says it all in its one failure line.
    if (timeoutSeconds <= 0 && isatty(STDERR_FILENO) != 1) {
        printer.err("zubo-client: waiting for " + instance + " ...");
    }
    ProgressLine progress(printer, "waiting for the provider service", std::chrono::milliseconds(0));
    for (;;) {
        // The limit is checked before each sleep, so the last lookup may come up to about 100 ms
        // after it: with 0.25 the loop looks at roughly 0.1, 0.2 and 0.3 s and then gives up.
        if (timeoutSeconds > 0 && progress.elapsed() >= timeoutSeconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        binder.set(AServiceManager_checkService(instance.c_str()));
        if (binder.get() != nullptr) return binder;
    }
    char waited[64];
    // %g drops trailing zeros: 5 is printed as 5, and 2.5 as 2.5.
    std::snprintf(waited, sizeof(waited), "%g", timeoutSeconds);
    *error = "the provider service " + instance + " " + whyNotPublished(instance) + " (waited " +
             waited + " s; see --wait-timeout)";
    return ndk::SpAIBinder();
}

}  // namespace zubo::client
