// Publishing and looking up services.
#include "registry/ServiceManager.h"

#include <stdio.h>

#include <thread>

#include "Log.h"
#include "objects/LocalBinder.h"
#include "objects/ProxyBinder.h"
#include "process/ForkGuard.h"
#include "registry/FolderWatch.h"
#include "registry/Listener.h"
#include "session/Connection.h"

namespace {

// instance as a log line may show it: bytes outside printable ASCII as \xNN, and cut short.
std::string printable(const std::string& instance) {
    static const char kHex[] = "0123456789abcdef";
    constexpr size_t kShown = 160;
    std::string shown;
    for (size_t i = 0; i < instance.size() && i < kShown; i++) {
        unsigned char c = static_cast<unsigned char>(instance[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0xf];
        }
    }
    if (instance.size() > kShown) shown += "...";
    return shown;
}

}  // namespace

std::string ServiceManager::nameProblem(const std::string& instance) {
    if (instance.empty()) return "it is empty";
    if (instance.size() > kMaxNameLength) {
        return "it has " + std::to_string(instance.size()) + " characters, more than " +
               std::to_string(kMaxNameLength);
    }
    for (size_t i = 0; i < instance.size(); i++) {
        unsigned char c = static_cast<unsigned char>(instance[i]);
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == '/';
        if (!allowed) {
            char hex[8];
            snprintf(hex, sizeof(hex), "0x%02x", c);
            return "character " + std::to_string(i + 1) + " (" + hex +
                   ") is not a letter, a digit or one of _-./";
        }
    }
    return std::string();
}

ServiceManager& ServiceManager::instance() {
    static ServiceManager* manager = new ServiceManager();
    return *manager;
}

binder_exception_t ServiceManager::addService(AIBinder* binder, const char* instance) {
    if (binder == nullptr || instance == nullptr) {
        BINDER_LOGE("AServiceManager_addService: a binder and an instance name are required");
        return EX_ILLEGAL_ARGUMENT;
    }
    if (const std::string problem = nameProblem(instance); !problem.empty()) {
        BINDER_LOGE("AServiceManager_addService: refusing the instance name \"%s\": %s",
                    printable(instance).c_str(), problem.c_str());
        return EX_ILLEGAL_ARGUMENT;
    }
    if (binder->isRemote()) {
        BINDER_LOGE("AServiceManager_addService(%s): only local objects can be published here",
                    instance);
        return EX_UNSUPPORTED_OPERATION;
    }
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder();
    if (folder == nullptr) return EX_ILLEGAL_STATE;
    LocalBinder* service = static_cast<LocalBinder*>(binder);
    const std::string name(instance);
    LocalBinder* replaced = nullptr;
    std::shared_ptr<Listener> oldListener;
    {
        std::lock_guard<std::mutex> guard(lock);
        // In the map before the name appears on disk, so a lookup woken by the name's
        // appearance in this process finds the local object.
        service->incStrong();
        auto it = local.find(name);
        if (it != local.end()) replaced = it->second;
        local[name] = service;
        ino_t inode = 0;
        int fd = Registry::instance().publish(*folder, name, &inode);
        std::shared_ptr<Listener> listener;
        if (fd >= 0) {
            listener = Listener::start(fd, name, [this, name] { return localService(name); });
        }
        if (listener == nullptr) {
            if (replaced != nullptr) {
                local[name] = replaced;
            } else {
                local.erase(name);
            }
            service->decStrong();
            return EX_ILLEGAL_STATE;
        }
        auto old = listeners.find(name);
        if (old != listeners.end()) oldListener = old->second;
        listeners[name] = listener;
        entries[name] = Entry{folder, inode};
    }
    if (oldListener != nullptr) oldListener->stop();
    if (replaced != nullptr) replaced->decStrong();
    return EX_NONE;
}

LocalBinder* ServiceManager::localService(const std::string& instance) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = local.find(instance);
    if (it == local.end()) return nullptr;
    it->second->incStrong();
    return it->second;
}

AIBinder* ServiceManager::checkLocked(const std::string& instance, const std::string& folder) {
    auto found = local.find(instance);
    if (found != local.end()) {
        found->second->incStrong();
        return found->second;
    }
    auto cached = remote.find(instance);
    if (cached == remote.end()) return nullptr;
    ProxyBinder* proxy = cached->second.proxy;
    if (cached->second.folder == folder && proxy->tryIncStrong()) {
        // A device's service manager learns of a death on its own schedule, and may hand out
        // the dead service meanwhile; the test hook reproduces that.
        if (!proxy->isConnectionDead() || staleOnce.erase(instance) > 0) return proxy;
        proxy->decStrong();
    }
    proxy->decWeak();
    remote.erase(cached);
    return nullptr;
}

AIBinder* ServiceManager::lookup(const std::string& instance, Registry::Outcome* outcome) {
    // A lookup makes no folder: where there is none, nothing is published.
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    const std::string folderPath = folder != nullptr ? folder->path : std::string();
    {
        std::lock_guard<std::mutex> guard(lock);
        AIBinder* binder = checkLocked(instance, folderPath);
        if (binder != nullptr) return binder;
    }
    if (folder == nullptr) {
        *outcome = missing ? Registry::Outcome::Absent : Registry::Outcome::NoFolder;
        return nullptr;
    }
    // Connecting may wait (for a service slow to take connections): outside the lock.
    Connection::Token token{};
    int fd = Registry::instance().connect(*folder, instance, outcome, token.data());
    if (fd < 0) return nullptr;
    // More lanes to the same service are connections of their own to the same entry.
    auto openLane = [folder, instance] {
        Registry::Outcome laneOutcome;
        return Registry::instance().connect(*folder, instance, &laneOutcome);
    };
    std::shared_ptr<Connection> conn = Connection::start(fd, true, nullptr, openLane, &token);
    if (conn == nullptr) {
        BINDER_LOGE("cannot connect to service %s: no thread to read its answers", instance.c_str());
        *outcome = Registry::Outcome::Failed;
        return nullptr;
    }
    ProxyBinder* proxy = conn->rootProxy();
    AIBinder* existing;
    {
        // Another thread may have connected meanwhile: everyone gets the same proxy.
        std::lock_guard<std::mutex> guard(lock);
        existing = checkLocked(instance, folderPath);
        if (existing == nullptr) {
            proxy->incWeak();
            remote[instance] = Remote{proxy, folderPath};
        }
    }
    if (existing == nullptr) return proxy;
    proxy->decStrong();  // its connection, unused, closes
    return existing;
}

void ServiceManager::withdrawAll() {
    // A forked child's copy of the map names its parent's entries, and lock may have been held
    // by a thread of the parent's at the fork.
    if (ForkGuard::inForkedChild()) return;
    std::map<std::string, Entry> published;
    {
        std::lock_guard<std::mutex> guard(lock);
        published.swap(entries);
    }
    for (const auto& [name, entry] : published) {
        Registry::withdraw(*entry.folder, name, entry.inode);
    }
}

void ServiceManager::handOutStaleOnce(const char* instance) {
    if (instance == nullptr) return;
    std::lock_guard<std::mutex> guard(lock);
    staleOnce.insert(instance);
}

AIBinder* ServiceManager::checkService(const char* instance) {
    if (instance == nullptr || !nameProblem(instance).empty()) return nullptr;
    Registry::Outcome outcome;
    return lookup(instance, &outcome);
}

AIBinder* ServiceManager::getService(const char* instance) {
    if (instance == nullptr) return nullptr;
    // A name that can never be published is looked for as long as any other.
    const bool publishable = nameProblem(instance).empty();
    Registry::Outcome outcome = Registry::Outcome::Absent;
    if (publishable) {
        AIBinder* binder = lookup(instance, &outcome);
        if (binder != nullptr || outcome == Registry::Outcome::NoFolder) return binder;
    }
    const auto start = std::chrono::steady_clock::now();
    BINDER_LOGI("waiting up to %lld ms for service \"%s\"",
                static_cast<long long>(kGetServiceWait.count()), printable(instance).c_str());
    while (std::chrono::steady_clock::now() - start < kGetServiceWait) {
        std::this_thread::sleep_for(kGetServiceRetry);
        if (!publishable) continue;
        AIBinder* binder = lookup(instance, &outcome);
        if (binder != nullptr || outcome == Registry::Outcome::NoFolder) return binder;
    }
    BINDER_LOGW("service \"%s\" was not published within %lld ms: AServiceManager_getService "
                "returns null",
                printable(instance).c_str(), static_cast<long long>(kGetServiceWait.count()));
    return nullptr;
}

AIBinder* ServiceManager::waitForService(const char* instance) {
    if (instance == nullptr) return nullptr;
    if (const std::string problem = nameProblem(instance); !problem.empty()) {
        // A device's service manager refuses to watch such a name, and the wait ends at once.
        BINDER_LOGW("AServiceManager_waitForService: \"%s\" can never be published (%s): "
                    "returning null",
                    printable(instance).c_str(), problem.c_str());
        return nullptr;
    }
    FolderWatch& watch = FolderWatch::instance();
    const auto start = std::chrono::steady_clock::now();
    auto logAt = start + kStillWaitingInterval;
    for (;;) {
        // Taken before looking, so a publication right after the look still wakes us.
        const uint64_t seen = watch.generation();
        Registry::Outcome outcome;
        AIBinder* binder = lookup(instance, &outcome);
        if (binder != nullptr) return binder;
        if (outcome == Registry::Outcome::NoFolder) return nullptr;
        auto now = std::chrono::steady_clock::now();
        if (now >= logAt) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start);
            std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder();
            BINDER_LOGW("waited %lld s for service %s in %s: is it started, and does it have "
                        "binder threads available?",
                        static_cast<long long>(waited.count()), instance,
                        folder != nullptr ? folder->path.c_str() : "no registry folder");
            logAt = now + kStillWaitingInterval;
        }
        // A name that is absent or left behind changes only with the folder; a service that is
        // there but did not take us may take us later.
        bool retry = outcome != Registry::Outcome::Absent && outcome != Registry::Outcome::Stale;
        watch.waitForChange(seen, retry ? std::min(logAt, now + kRetryInterval) : logAt);
    }
}
