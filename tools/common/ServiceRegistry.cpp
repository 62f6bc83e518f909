/*
 * Answers questions about published services through the binder_testing hooks when
 * ZUBO_BINDER_STANDIN is defined, and otherwise with fixed "cannot tell" results. The choice is
 * made at compile time, so callers need no #ifdef of their own. Where a hook can fail, a
 * ThreadErrors collector is set up before the call, because the hook returns just a negative
 * number and its reason arrives as a logged error line.
 */
#include "ServiceRegistry.h"

#include <algorithm>

#include "LogRelay.h"

#ifdef ZUBO_BINDER_STANDIN
#include <binder_testing/binder_testing.h>
#endif

namespace zubo::tools {
namespace {

#ifdef ZUBO_BINDER_STANDIN
// The stand-in logs why it refuses a folder; that line, collected on this thread, is the reason.
std::string reasonFrom(const LogRelay::ThreadErrors& errors) {
    if (errors.lines().empty()) return "the registry folder cannot be used";
    // With several lines collected, the last one is taken as the reason.
    return errors.lines().back().message;
}
#else
constexpr const char* kNotOnDevice =
        "not available on a device: only the Linux binder stand-in's registry can be listed";
#endif

}  // namespace

bool ServiceRegistry::available() {
#ifdef ZUBO_BINDER_STANDIN
    return true;
#else
    return false;
#endif
}

std::optional<std::string> ServiceRegistry::folder(std::string* error) {
#ifdef ZUBO_BINDER_STANDIN
    // Made with false, so the reason reaches the caller through *error without also being printed
    // on stderr.
    LogRelay::ThreadErrors errors(false);
    char path[4096];
    if (ABinderTesting_registryFolder(path, sizeof(path)) < 0) {
        *error = reasonFrom(errors);
        return std::nullopt;
    }
    return std::string(path);
#else
    *error = kNotOnDevice;
    return std::nullopt;
#endif
}

bool ServiceRegistry::refused(std::string* why) {
    // When available() is false, folder() is not called and *why stays untouched.
    return available() && !folder(why);
}

std::optional<std::vector<ServiceRegistry::Entry>> ServiceRegistry::published(std::string* error) {
#ifdef ZUBO_BINDER_STANDIN
    LogRelay::ThreadErrors errors(false);
    std::vector<Entry> entries;
    // Captures nothing, so it converts to a plain function pointer; the vector travels through
    // cookie instead.
    auto visit = [](const char* instance, pid_t pid, void* cookie) {
        static_cast<std::vector<Entry>*>(cookie)->push_back(Entry{instance, pid});
    };
    if (ABinderTesting_forEachPublishedService(visit, &entries) < 0) {
        *error = reasonFrom(errors);
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.instance < b.instance; });
    return entries;
#else
    *error = kNotOnDevice;
    return std::nullopt;
#endif
}

void ServiceRegistry::withdrawPublished() {
#ifdef ZUBO_BINDER_STANDIN
    ABinderTesting_withdrawPublishedServices();
#endif
}

std::optional<pid_t> ServiceRegistry::pidOf(const std::string& instance) {
#ifdef ZUBO_BINDER_STANDIN
    // Its lines are never read: it only keeps a failed lookup from printing, as nullopt already
    // tells the caller.
    LogRelay::ThreadErrors errors(false);
    pid_t pid = ABinderTesting_servicePid(instance.c_str());
    // Zero passes through as a real answer, so callers must tell it apart from nullopt.
    if (pid < 0) return std::nullopt;
    return pid;
#else
    (void)instance;
    return std::nullopt;
#endif
}

}  // namespace zubo::tools
