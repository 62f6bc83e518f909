// This process's side of the service registry: the services it published (handed out as the
// local objects in this process, served to others through a listening socket each), and the
// proxies for services it looked up (reused while they live).
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class LocalBinder;
class ProxyBinder;

class ServiceManager {
  public:
    static ServiceManager& instance();

    binder_exception_t addService(AIBinder* binder, const char* instance);
    AIBinder* checkService(const char* instance);
    AIBinder* waitForService(const char* instance);
    // Test hook: the next lookup of instance hands out the proxy an earlier lookup cached for
    // it even if its service is known dead, once.
    void handOutStaleOnce(const char* instance);

  private:
    struct Listener;

    ServiceManager() = default;
    AIBinder* checkLocked(const std::string& instance);
    void serve(std::shared_ptr<Listener> listener);
    // The published local object for instance, with a strong reference, or null.
    LocalBinder* localService(const std::string& instance);

    std::mutex lock;
    std::map<std::string, LocalBinder*> local;                   // guarded by lock; strong refs
    std::map<std::string, std::shared_ptr<Listener>> listeners;  // guarded by lock
    std::map<std::string, ProxyBinder*> remote;                  // guarded by lock; weak refs
    std::set<std::string> staleOnce;                             // guarded by lock
};
