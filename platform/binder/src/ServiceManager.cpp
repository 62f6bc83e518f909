// Publishing and looking up services.
#include "ServiceManager.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Connection.h"
#include "LocalBinder.h"
#include "Log.h"
#include "ProxyBinder.h"
#include "Registry.h"

// Publishes local objects under instance names and finds objects by name. addService records the
// object, puts its socket on disk and starts a detached thread in serve, which turns accepted
// clients into Connections. Lookups go through checkLocked, which tries the local map, then cached
// proxies, then a new connection; waitForService repeats that as the registry folder changes. One
// mutex guards the maps and is not held while a thread blocks in accept4 or poll. A Listener is
// shared by the map and its thread, so it stays valid after being replaced.
struct ServiceManager::Listener {
    std::string instance;
    int fd = -1;
    std::atomic<bool> stopped{false};
};

// Left undestroyed because detached serve threads use this object and may still be running while
// the process exits.
ServiceManager& ServiceManager::instance() {
    static ServiceManager* manager = new ServiceManager();
    return *manager;
}

binder_exception_t ServiceManager::addService(AIBinder* binder, const char* instance) {
    if (binder == nullptr || instance == nullptr || instance[0] == '\0') {
        BINDER_LOGE("AServiceManager_addService: a binder and an instance name are required");
        return EX_ILLEGAL_ARGUMENT;
    }
    if (binder->isRemote()) {
        BINDER_LOGE("AServiceManager_addService(%s): only local objects can be published here",
                    instance);
        return EX_UNSUPPORTED_OPERATION;
    }
    LocalBinder* service = static_cast<LocalBinder*>(binder);
    std::string name(instance);
    LocalBinder* replaced = nullptr;
    std::shared_ptr<Listener> oldListener;
    auto listener = std::make_shared<Listener>();
    listener->instance = name;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::optional<std::string> dir = Registry::directory();
        if (!dir) return EX_ILLEGAL_STATE;
        std::optional<std::string> path = Registry::socketPath(*dir, name);
        if (!path) {
            BINDER_LOGE("AServiceManager_addService: unusable instance name '%s'", instance);
            return EX_ILLEGAL_ARGUMENT;
        }
        // In the map before the name appears on disk, so a lookup woken by the name's
        // appearance in this process finds the local object.
        service->incStrong();
        // Keep the displaced object, with the strong reference the map held, so a failed publish
        // can put it back.
        auto it = local.find(name);
        if (it != local.end()) replaced = it->second;
        local[name] = service;
        listener->fd = Registry::publish(*dir, *path);
        // Undo the map change: restore the earlier object or remove the new name, then give back
        // the reference taken for the map. The old listener has not been touched yet and goes on
        // serving.
        if (listener->fd < 0) {
            if (replaced != nullptr) {
                local[name] = replaced;
                replaced = nullptr;
            } else {
                local.erase(name);
            }
            service->decStrong();
            return EX_ILLEGAL_STATE;
        }
        auto old = listeners.find(name);
        if (old != listeners.end()) oldListener = old->second;
        listeners[name] = listener;
    }
    // The flag is set before the shutdown, so when accept4 fails in the old thread, serve sees an
    // intended stop and logs no error.
    if (oldListener != nullptr) {
        oldListener->stopped.store(true);
        shutdown(oldListener->fd, SHUT_RDWR);
    }
    std::thread([this, listener] { serve(listener); }).detach();
    // Released after the lock is gone, since this may be the last reference and the object's
    // destruction should not run under the lock.
    if (replaced != nullptr) replaced->decStrong();
    return EX_NONE;
}

// The reference is taken under the lock; otherwise a concurrent addService could replace the
// object and drop its last reference before the caller had one.
LocalBinder* ServiceManager::localService(const std::string& instance) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = local.find(instance);
    if (it == local.end()) return nullptr;
    it->second->incStrong();
    return it->second;
}

// Looks the object up by name for each connection, so a client accepted by an old listener after a
// replacement gets the new object.
void ServiceManager::serve(std::shared_ptr<Listener> listener) {
    for (;;) {
        int fd = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (!listener->stopped.load()) {
                BINDER_LOGE("accept for %s: %s", listener->instance.c_str(), strerror(errno));
            }
            break;
        }
        LocalBinder* root = localService(listener->instance);
        if (root == nullptr) {
            close(fd);
            continue;
        }
        Connection::start(fd, false, root);
        root->decStrong();
    }
    close(listener->fd);
}

// The caller must hold lock. It stays held through the connect, so two threads looking up the same
// name share one proxy instead of each opening a connection.
AIBinder* ServiceManager::checkLocked(const std::string& instance) {
    auto found = local.find(instance);
    if (found != local.end()) {
        found->second->incStrong();
        return found->second;
    }
    std::optional<std::string> dir = Registry::directory();
    if (!dir) return nullptr;
    std::optional<std::string> path = Registry::socketPath(*dir, instance);
    if (!path) return nullptr;
    auto cached = remote.find(*path);
    if (cached != remote.end()) {
        ProxyBinder* proxy = cached->second;
        // The map holds only a weak reference, so the proxy may already have lost its last strong
        // one; then tryIncStrong fails and the entry gives way to a fresh connection.
        if (proxy->tryIncStrong()) {
            // A device's service manager learns of a death on its own schedule, and may hand
            // out the dead service meanwhile; the test hook reproduces that.
            if (!proxy->isConnectionDead() || staleOnce.erase(instance) > 0) return proxy;
            proxy->decStrong();
        }
        proxy->decWeak();
        remote.erase(cached);
    }
    int fd = Registry::connectTo(*path);
    if (fd < 0) {
        // ENOENT: never published; ECONNREFUSED: left behind by a service that is gone.
        if (errno != ENOENT && errno != ECONNREFUSED) {
            BINDER_LOGE("cannot connect to %s: %s", path->c_str(), strerror(errno));
        }
        return nullptr;
    }
    // More lanes to the same service go through the same name.
    const std::string socketPath = *path;
    std::shared_ptr<Connection> conn = Connection::start(
            fd, true, nullptr, [socketPath] { return Registry::connectTo(socketPath); });
    if (conn == nullptr) return nullptr;
    ProxyBinder* proxy = conn->rootProxy();
    proxy->incWeak();
    remote[*path] = proxy;
    return proxy;
}

// The mark is used up only when a lookup finds a cached proxy with a dead connection; a live one
// leaves it set, and setting it twice counts once.
void ServiceManager::handOutStaleOnce(const char* instance) {
    if (instance == nullptr) return;
    std::lock_guard<std::mutex> guard(lock);
    staleOnce.insert(instance);
}

AIBinder* ServiceManager::checkService(const char* instance) {
    if (instance == nullptr || instance[0] == '\0') return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    return checkLocked(instance);
}

// Null comes only from a null or empty name or a folder that cannot be used or watched. The watch
// is in place before the first lookup, so a name published between lookup and poll leaves an event
// queued and poll returns at once.
AIBinder* ServiceManager::waitForService(const char* instance) {
    if (instance == nullptr || instance[0] == '\0') return nullptr;
    for (;;) {
        std::optional<std::string> dir = Registry::directory();
        if (!dir) return nullptr;
        int events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (events < 0 ||
            inotify_add_watch(events, dir->c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
            BINDER_LOGE("waitForService(%s): cannot watch %s: %s", instance, dir->c_str(),
                        strerror(errno));
            if (events >= 0) close(events);
            return nullptr;
        }
        bool rewatch = false;
        while (!rewatch) {
            AIBinder* binder;
            {
                std::lock_guard<std::mutex> guard(lock);
                binder = checkLocked(instance);
            }
            if (binder != nullptr) {
                close(events);
                return binder;
            }
            struct pollfd pfd = {events, POLLIN, 0};
            int r = poll(&pfd, 1, 30000);
            if (r == 0) {
                BINDER_LOGI("still waiting for service %s", instance);
                continue;
            }
            alignas(struct inotify_event) char buffer[4096];
            ssize_t n;
            while ((n = read(events, buffer, sizeof(buffer))) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const struct inotify_event* event =
                            reinterpret_cast<const struct inotify_event*>(buffer + at);
                    // The folder itself went away: watch it afresh.
                    if (event->mask & IN_IGNORED) rewatch = true;
                    // Records vary in length: with a 16-byte header and len 32, the next one
                    // starts 48 bytes on.
                    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                }
            }
        }
        close(events);
    }
}
