#include "ServiceWaiter.h"

#include <android/binder_manager.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ProgressLine.h"

namespace zubo::client {
namespace {

using tools::ServiceRegistry;

// What the registry holds under a name, where it holds no service that answers.
std::string whyNot(const std::optional<ServiceRegistry::Entry>& entry) {
    std::string error;
    std::optional<std::string> folder = ServiceRegistry::folder(&error);
    if (!folder || !entry) return "is not published";
    const std::string where = " in " + *folder;
    switch (entry->state) {
        case ServiceRegistry::State::None:
            return "is not published" + where;
        case ServiceRegistry::State::LeftBehind:
            return "is not served" + where +
                   " (the name was left behind by a provider that is gone)";
        case ServiceRegistry::State::Answers:  // until the lookup came, a moment later
        case ServiceRegistry::State::Silent:
        case ServiceRegistry::State::Busy:
            break;
    }
    return "is " + ServiceWaiter::notAnswering(*entry, where);
}

// A wait's looks, on a thread of their own, until one finds the service or the wait gives up.
struct Lookups {
    std::mutex lock;
    std::condition_variable changed;
    ndk::SpAIBinder found;  // guarded by lock, as the rest
    std::string why;        // the last look's, until one finds it
    bool done = false;
    bool stop = false;

    static void run(const std::shared_ptr<Lookups>& state, std::string instance) {
        for (;;) {
            ServiceWaiter::Look look = ServiceWaiter::look(instance);
            std::unique_lock<std::mutex> guard(state->lock);
            if (look.binder.get() != nullptr) {
                state->found = look.binder;
                state->done = true;
                state->changed.notify_all();
                return;
            }
            state->why = look.why;
            state->changed.wait_for(guard, std::chrono::milliseconds(100),
                                    [&] { return state->stop; });
            if (state->stop) return;
        }
    }
};

}  // namespace

ServiceWaiter::ServiceWaiter(tools::LinePrinter& printer) : printer(printer) {
}

std::string ServiceWaiter::notAnswering(const ServiceRegistry::Entry& entry,
                                        const std::string& where) {
    const std::string by = entry.pid > 0 ? " by pid " + std::to_string(entry.pid) : "";
    const char* how = "it takes connections but says nothing: stopped, or too busy to answer";
    if (entry.state == ServiceRegistry::State::Busy) {
        how = entry.pid > 0 ? "it turns connections away: at its connection limit"
                            : "its queue of connections stays full";
    }
    return "published" + where + by + ", which does not answer (" + how + ")";
}

ServiceWaiter::Look ServiceWaiter::look(const std::string& instance, bool withEntry) {
    // What the registry holds is asked alongside the lookup, not after it: against a provider
    // that takes the connection but does not answer each costs 2 s, and together they cost 2 s.
    struct Asked {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<std::optional<ServiceRegistry::Entry>> entry;  // guarded by lock
    };
    auto asked = std::make_shared<Asked>();
    auto ask = [asked, instance] {
        std::optional<ServiceRegistry::Entry> entry = ServiceRegistry::lookAt(instance);
        std::lock_guard<std::mutex> guard(asked->lock);
        asked->entry = entry;
        asked->changed.notify_all();
    };
    try {
        std::thread(ask).detach();
    } catch (const std::system_error&) {
        ask();  // no thread to spare: one after the other, then
    }
    Look look;
    // A service this process has reached before is handed out at once, as a device's service
    // manager hands out a stopped one: a call to it then waits for its answer.
    look.binder.set(AServiceManager_checkService(instance.c_str()));
    if (look.binder.get() != nullptr && !withEntry) return look;
    std::unique_lock<std::mutex> guard(asked->lock);
    asked->changed.wait(guard, [&] { return asked->entry.has_value(); });
    look.entry = *asked->entry;
    if (look.binder.get() == nullptr) look.why = whyNot(look.entry);
    return look;
}

ndk::SpAIBinder ServiceWaiter::wait(const std::string& instance, const Deadline& deadline,
                                    const std::string& option, std::string* error) {
    if (ServiceRegistry::refused(error)) {
        *error = "cannot look for the provider service: " + *error;
        return ndk::SpAIBinder();
    }
    auto state = std::make_shared<Lookups>();
    std::thread([state, instance] { Lookups::run(state, instance); }).detach();
    ProgressLine progress(printer, "waiting for the provider service", deadline.start());
    std::unique_lock<std::mutex> guard(state->lock);
    auto found = [&] { return state->done; };
    if (deadline.limited()) {
        state->changed.wait_until(guard, deadline.end(), found);
    } else if (!state->changed.wait_for(guard, std::chrono::milliseconds(200), found)) {
        // Off a terminal there is no progress line: a wait without limit says once what it
        // waits for, since nothing else would; a limited one says it all in its one failure line.
        if (isatty(STDERR_FILENO) != 1) {
            printer.err("zubo-client: waiting for " + instance + " ...");
        }
        state->changed.wait(guard, found);
    }
    if (state->done) return state->found;
    state->stop = true;
    state->changed.notify_all();
    // A look still under way at the deadline is one a provider keeps waiting.
    const std::string why =
            !state->why.empty()
                    ? state->why
                    : whyNot(ServiceRegistry::Entry{instance, 0, ServiceRegistry::State::Silent});
    *error = "the provider service " + instance + " " + why + " (waited " +
             deadline.secondsText() + " s; see " + option + ")";
    return ndk::SpAIBinder();
}

}  // namespace zubo::client
