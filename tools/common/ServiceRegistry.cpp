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
    return errors.lines().back().message;
}
ServiceRegistry::State stateOf(int state) {
    switch (state) {
        case ABINDER_TESTING_SERVICE_LEFT_BEHIND:
            return ServiceRegistry::State::LeftBehind;
        case ABINDER_TESTING_SERVICE_ANSWERS:
            return ServiceRegistry::State::Answers;
        case ABINDER_TESTING_SERVICE_SILENT:
            return ServiceRegistry::State::Silent;
        case ABINDER_TESTING_SERVICE_BUSY:
            return ServiceRegistry::State::Busy;
        default:
            return ServiceRegistry::State::None;
    }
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
    auto visit = [](const char* instance, pid_t pid, int state, void* cookie) {
        static_cast<std::vector<Entry>*>(cookie)->push_back(Entry{instance, pid, stateOf(state)});
    };
    if (ABinderTesting_forEachPublishedServiceState(visit, &entries) < 0) {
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

std::optional<ServiceRegistry::Entry> ServiceRegistry::lookAt(const std::string& instance) {
#ifdef ZUBO_BINDER_STANDIN
    LogRelay::ThreadErrors errors(false);
    pid_t pid = 0;
    int state = ABinderTesting_serviceState(instance.c_str(), &pid);
    if (state < 0) return std::nullopt;
    return Entry{instance, pid, stateOf(state)};
#else
    (void)instance;
    return std::nullopt;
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
