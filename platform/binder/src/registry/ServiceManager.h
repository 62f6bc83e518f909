// This process's side of the service registry: the services it published (handed out as the
// local objects in this process, served to others through a Listener each), and the proxies for
// services it looked up (reused while they live).
//
// The lock guards the maps only: it is never held while connecting to a service, so a service
// that is slow to take a connection delays lookups of its own name and of no other.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "registry/Registry.h"

class LocalBinder;
class Listener;
class ProxyBinder;

class ServiceManager {
  public:
    static ServiceManager& instance();

    binder_exception_t addService(AIBinder* binder, const char* instance);
    AIBinder* checkService(const char* instance);
    // Looks again every kGetServiceRetry for up to kGetServiceWait, as a device does for a
    // vendor process, then gives up (null).
    AIBinder* getService(const char* instance);
    AIBinder* waitForService(const char* instance);

    // Why a device's service manager refuses instance as a name (empty, longer than
    // kMaxNameLength, or a character outside letters, digits and "_-./"), for a log line; empty
    // for a name it takes. No such name is ever published, so none is ever found.
    static std::string nameProblem(const std::string& instance);
    static constexpr size_t kMaxNameLength = 127;
    // Test hook: the next lookup of instance hands out the proxy an earlier lookup cached for
    // it even if its service is known dead, once.
    void handOutStaleOnce(const char* instance);
    // Test hook, for a process about to end: the registry entries of the services it published
    // are removed, each only if it is still this process's. Nothing in a forked child.
    void withdrawAll();

    // How often waitForService looks again for a service that is there but did not take the
    // connection (busy, refused, a local failure), with no change in the folder.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    // How often waitForService logs that it still waits.
    static constexpr std::chrono::seconds kStillWaitingInterval{1};
    static constexpr std::chrono::milliseconds kGetServiceWait{5000};
    static constexpr std::chrono::milliseconds kGetServiceRetry{100};

  private:
    struct Remote {
        ProxyBinder* proxy;  // a weak reference
        std::string folder;  // the registry folder it was found in
    };
    // A name this process published: where, and which socket file is its entry.
    struct Entry {
        std::shared_ptr<const Registry::Folder> folder;
        ino_t inode;
    };

    ServiceManager() = default;
    // One lookup: the local object, a live cached proxy, or a new connection. Null with the
    // reason in *outcome.
    AIBinder* lookup(const std::string& instance, Registry::Outcome* outcome);
    // The local object or a live cached proxy found in folder, with a strong reference, or null.
    // No I/O. REQUIRES: lock held.
    AIBinder* checkLocked(const std::string& instance, const std::string& folder);
    // The published local object for instance, with a strong reference, or null.
    LocalBinder* localService(const std::string& instance);

    std::mutex lock;
    std::map<std::string, LocalBinder*> local;                   // guarded by lock; strong refs
    std::map<std::string, std::shared_ptr<Listener>> listeners;  // guarded by lock
    std::map<std::string, Entry> entries;                        // guarded by lock
    std::map<std::string, Remote> remote;                        // guarded by lock
    std::set<std::string> staleOnce;                             // guarded by lock
};
