#include "ServiceQuery.h"

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "ClientCommands.h"
#include "JsonOutput.h"
#include "ProgressLine.h"
#include "ServiceRegistry.h"
#include "ServiceWaiter.h"
#include "StatusText.h"

namespace zubo::client {
namespace {

using aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using nlohmann::json;

using tools::ServiceRegistry;

// What list says of an entry, and its one word for --json.
std::string stateText(const ServiceRegistry::Entry& entry) {
    const std::string pid = std::to_string(entry.pid);
    switch (entry.state) {
        case ServiceRegistry::State::Answers:
            return "live, pid " + pid;
        case ServiceRegistry::State::Silent:
        case ServiceRegistry::State::Busy:
            return ServiceWaiter::notAnswering(entry, "");
        case ServiceRegistry::State::None:
        case ServiceRegistry::State::LeftBehind:
            break;
    }
    return "stale (left behind by a provider that is gone; a lookup drops it)";
}

const char* stateWord(ServiceRegistry::State state) {
    switch (state) {
        case ServiceRegistry::State::Answers:
            return "answers";
        case ServiceRegistry::State::Silent:
            return "does not answer";
        case ServiceRegistry::State::Busy:
            return "busy";
        case ServiceRegistry::State::None:
        case ServiceRegistry::State::LeftBehind:
            break;
    }
    return "stale";
}

}  // namespace

ServiceQuery::ServiceQuery(tools::LinePrinter& printer) : printer(printer) {
}

void ServiceQuery::begin() {
    started = std::chrono::steady_clock::now();
}

int ServiceQuery::list(const QueryOptions& options) {
    std::string error;
    std::optional<std::string> folder = tools::ServiceRegistry::folder(&error);
    json out = {{"folder", folder ? json(*folder) : json(nullptr)}, {"services", json::array()}};
    bool found = false;
    if (tools::ServiceRegistry::available()) {
        std::optional<std::vector<ServiceRegistry::Entry>> entries;
        {
            // A provider that takes connections but does not answer costs the listing 2 s.
            ProgressLine progress(printer, "listing the providers");
            entries = tools::ServiceRegistry::published(&error);
        }
        if (!entries) {
            if (options.json) {
                out["error"] = error;
                printer.out(jsonLine(out));
            }
            printer.err("zubo-client: cannot list the registry: " + error);
            return kExitFailed;
        }
        if (!options.json) printer.out("registry folder: " + *folder);
        for (const auto& entry : *entries) {
            if (!options.instance.empty() && entry.instance != options.instance) continue;
            // As a device's service manager, which has forgotten those; it still lists one
            // that is stopped, which is not gone.
            const bool stale = entry.state == ServiceRegistry::State::None ||
                               entry.state == ServiceRegistry::State::LeftBehind;
            if (stale && !options.all) continue;
            const bool live = entry.state == ServiceRegistry::State::Answers;
            found = found || live;
            out["services"].push_back({{"instance", entry.instance},
                                       {"live", live},
                                       {"pid", entry.pid},
                                       {"state", stateWord(entry.state)}});
            if (!options.json) printer.out(entry.instance + "  " + stateText(entry));
        }
        if (!options.json && out["services"].empty()) printer.out("(nothing published)");
    } else {
        // A device's servicemanager answers for one name at a time, and not with a pid.
        std::string instance =
                options.instance.empty() ? kZuboCameraProviderInstance : options.instance;
        ndk::SpAIBinder binder(AServiceManager_checkService(instance.c_str()));
        found = binder.get() != nullptr;
        out["services"].push_back({{"instance", instance}, {"live", found}, {"pid", nullptr}});
        if (!options.json) {
            printer.out("registry folder and pids: " + error);
            printer.out(instance + "  " + (found ? "published" : "not published"));
        }
    }
    if (options.json) printer.out(jsonLine(out));
    if (!options.instance.empty() && !found) {
        printer.err("zubo-client: no live provider serves " + options.instance +
                    " (none answers under that name)");
        return kExitFailed;
    }
    return kExitOk;
}

int ServiceQuery::info(const QueryOptions& options, const ClientLibrary& library,
                       const std::string& libraryError) {
    const std::string& instance = options.instance;
    json out = {{"instance", instance},
                {"client",
                 {{"interfaceVersion", int32_t{IZuboCameraProvider::version}},
                  {"interfaceHash", IZuboCameraProvider::hash}}}};
    std::vector<std::string> problems;
    out["library"] = library.loaded() ? json(library.loadedPath()) : json(nullptr);
    if (!library.loaded()) {
        out["libraryError"] = libraryError;
        problems.push_back("the client library is not loaded: " + libraryError);
    }
    out["pid"] = nullptr;
    std::string error;
    if (tools::ServiceRegistry::refused(&error)) {
        problems.push_back("cannot look for the provider service: " + error);
    } else if (!askProvider(instance, &out, &error)) {
        problems.push_back(error);
    }

    if (options.json) {
        out["problems"] = problems;
        printer.out(jsonLine(out));
    } else if (problems.empty()) {
        // Lines only for a whole answer: a script reading them never gets half of one.
        printer.out("instance: " + instance);
        if (out["pid"].is_number()) printer.out("pid: " + out["pid"].dump());
        if (out.contains("interfaceVersion")) {
            printer.out("interface: version " + out["interfaceVersion"].dump() + ", hash " +
                        out["interfaceHash"].get<std::string>() + " (this client: version " +
                        std::to_string(int32_t{IZuboCameraProvider::version}) + ", hash " +
                        IZuboCameraProvider::hash + ")");
            printer.out("getVersionString: \"" + out["versionString"].get<std::string>() + "\"");
        }
        if (library.loaded()) printer.out("library: " + library.loadedPath());
    }
    for (const std::string& problem : problems) printer.err("zubo-client: " + problem);
    return problems.empty() ? kExitOk : kExitFailed;
}

ndk::SpAIBinder ServiceQuery::published(const std::string& instance, std::string* problem,
                                        pid_t* pid) {
    ServiceWaiter::Look look;
    {
        ProgressLine progress(printer, "looking for the provider service", started);
        look = ServiceWaiter::look(instance, pid != nullptr);
    }
    if (pid != nullptr && look.entry && look.entry->pid > 0) *pid = look.entry->pid;
    if (look.binder.get() == nullptr) *problem = instance + " " + look.why;
    return look.binder;
}

bool ServiceQuery::askProvider(const std::string& instance, nlohmann::json* out,
                               std::string* problem) {
    pid_t pid = 0;
    ndk::SpAIBinder binder = published(instance, problem, &pid);
    if (pid > 0) (*out)["pid"] = pid;
    if (binder.get() == nullptr) return false;
    // From here on the provider is asked (fromBinder checks its interface): a stopped one keeps
    // the client waiting.
    ProgressLine progress(printer, "waiting for the provider's answer", started);
    std::shared_ptr<IZuboCameraProvider> provider = IZuboCameraProvider::fromBinder(binder);
    if (provider == nullptr) {
        *problem = instance + " is not an IZuboCameraProvider";
        return false;
    }
    int32_t version = 0;
    std::string hash;
    std::string versionString;
    ndk::ScopedAStatus status = provider->getInterfaceVersion(&version);
    if (status.isOk()) status = provider->getInterfaceHash(&hash);
    if (status.isOk()) status = provider->getVersionString(&versionString);
    if (!status.isOk()) {
        *problem = "the provider did not answer: " + tools::describeStatus(status.get());
        return false;
    }
    (*out)["interfaceVersion"] = version;
    (*out)["interfaceHash"] = hash;
    (*out)["versionString"] = versionString;
    return true;
}

int ServiceQuery::dump(const DumpOptions& options) {
    std::string problem;
    if (tools::ServiceRegistry::refused(&problem)) {
        printer.err("zubo-client: cannot look for the provider service: " + problem);
        return kExitFailed;
    }
    ndk::SpAIBinder binder = published(options.instance, &problem);
    if (binder.get() == nullptr) {
        printer.err("zubo-client: " + problem);
        return kExitFailed;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        printer.err(std::string("zubo-client: pipe: ") + std::strerror(errno));
        return kExitFailed;
    }
    std::vector<const char*> args;
    for (const std::string& arg : options.args) args.push_back(arg.c_str());
    // Read while the provider writes: a dump larger than a pipe holds would otherwise stall it.
    std::atomic<bool> done{false};
    std::thread reader([this, &ends, &done] { copyLines(ends[0], done); });
    binder_status_t status;
    {
        ProgressLine progress(printer, "waiting for the provider's dump", started);
        status = AIBinder_dump(binder.get(), ends[1], args.data(),
                               static_cast<uint32_t>(args.size()));
    }
    close(ends[1]);
    done = true;
    reader.join();
    close(ends[0]);
    if (status != STATUS_OK) {
        printer.err("zubo-client: the provider's dump failed: " + tools::statusName(status));
        return kExitFailed;
    }
    return kExitOk;
}

void ServiceQuery::copyLines(int fd, const std::atomic<bool>& done) {
    // What the provider wrote goes to stdout a whole line at a time, so that it never mixes with
    // a line printed meanwhile (a death notice in a session).
    std::string pending;
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        struct pollfd watched = {fd, POLLIN, 0};
        // Wakes at least every 100 ms, so that done is noticed even when nothing arrives.
        int ready = poll(&watched, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            // One read can hold several lines or part of one: "a\nb\nc" prints a and b and leaves
            // c for the next read or for the end.
            for (size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                printer.out(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            quietSince = std::chrono::steady_clock::now();
            continue;
        }
        // While the call runs, silence is normal and the clock is pushed forward. Once done is
        // set, each read restarts it, so a provider still writing is not cut off; only 2 seconds
        // without a byte stop the loop.
        if (!done) {
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(2)) {
            printer.err(
                    "zubo-client: the provider still holds the dump's descriptor; stopped "
                    "reading");
            break;
        }
    }
    // A last line without a newline is printed too.
    if (!pending.empty()) printer.out(pending);
}

}  // namespace zubo::client
