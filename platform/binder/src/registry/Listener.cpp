// Taking a published service's connections.
#include "registry/Listener.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Log.h"
#include "objects/LocalBinder.h"
#include "process/ForkGuard.h"
#include "process/Threads.h"
#include "session/Connection.h"
#include "wire/Handshake.h"

// One thread per Listener loops in accept, checks each client's uid and the live connection count,
// and hands those that pass to a Connection serving the object root() returns. That thread's
// lambda holds a shared_ptr, so the Listener outlives run() whoever else lets go of it. Only
// stopped is shared between threads, under lock; connections and atLimit belong to the accepting
// thread. stop() just signals, and the accepting thread closes the socket on its way out.
Listener::Listener(int fd, std::string instance, RootSource root)
    : fd(fd), instance(std::move(instance)), root(std::move(root)) {
}

std::shared_ptr<Listener> Listener::start(int fd, std::string instance, RootSource root) {
    std::shared_ptr<Listener> listener(new Listener(fd, std::move(instance), std::move(root)));
    // Reads the member, as the parameter was moved from above.
    const std::string what = "accepting connections for " + listener->instance;
    if (!startThread(what.c_str(), [listener] { listener->run(); })) {
        ForkGuard::closeOwned(fd);
        return nullptr;
    }
    return listener;
}

void Listener::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set before the shutdown: run() checks it once accept fails, and would otherwise log an
        // ordinary stop as an error.
        stopped = true;
    }
    // Reaches a thread backing off in pause(), which the shutdown cannot wake.
    wake.notify_all();
    shutdown(fd, SHUT_RDWR);  // wakes accept()
}

bool Listener::isStopped() {
    std::lock_guard<std::mutex> guard(lock);
    return stopped;
}

bool Listener::pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> guard(lock);
    // wait_for returns the predicate's final value, so a stop made before the wait began also ends
    // it at once.
    return !wake.wait_for(guard, delay, [this] { return stopped; });
}

void Listener::run() {
    int failures = 0;
    for (;;) {
        int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            if (failures > 0) {
                BINDER_LOGI("accept for %s: accepting again after %d failed attempts",
                            instance.c_str(), failures);
                failures = 0;
            }
            admit(accepted);
            continue;
        }
        // Saved first, since later calls may overwrite errno.
        const int error = errno;
        if (isStopped()) break;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // Short of a resource: waiting clients stay queued while it frees up.
            if (failures == 0) {
                BINDER_LOGE("accept for %s: %s; trying again, backing off", instance.c_str(),
                            strerror(error));
            }
            failures++;
            // failures is already at least 1: delays run 2, 4, ... 64 ms, then 128 is cut to 100.
            // Capping the exponent at 7 keeps the shift in range.
            auto delay =
                    std::min(kMaxBackoff, std::chrono::milliseconds(1 << std::min(failures, 7)));
            if (!pause(delay)) break;
            continue;
        }
        BINDER_LOGE("accept for %s: %s; the service takes no more connections", instance.c_str(),
                    strerror(error));
        break;
    }
    ForkGuard::closeOwned(fd);
}

size_t Listener::liveConnections() {
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const std::weak_ptr<Connection>& weak) {
                                         std::shared_ptr<Connection> conn = weak.lock();
                                         return conn == nullptr || conn->isDead();
                                     }),
                      connections.end());
    return connections.size();
}

void Listener::admit(int accepted) {
    ForkGuard::own(accepted);
    uid_t peer;
    if (!handshake::peerIsOurUser(accepted, &peer)) {
        BINDER_LOGE("service %s: refusing a client that runs as uid %u, not as us (uid %u)",
                    instance.c_str(), static_cast<unsigned>(peer), static_cast<unsigned>(geteuid()));
        ForkGuard::closeOwned(accepted);
        return;
    }
    // Counted before this client is added: with 63 live it gets in, with 64 it does not.
    if (liveConnections() >= kMaxConnections) {
        if (!atLimit) {
            atLimit = true;
            BINDER_LOGW(
                    "service %s: at its limit of %zu connections; turning clients away "
                    "until one closes",
                    instance.c_str(), kMaxConnections);
        }
        // Without this hello the client would see a bare close and take the entry for stale.
        handshake::sendHello(accepted, handshake::Answer::Busy);
        ForkGuard::closeOwned(accepted);
        return;
    }
    if (atLimit) {
        atLimit = false;
        BINDER_LOGI("service %s: below its connection limit again", instance.c_str());
    }
    LocalBinder* object = root();
    if (object == nullptr) {
        ForkGuard::closeOwned(accepted);
        return;
    }
    // The connection welcomes its client itself: the hello carries its lane token. Null if its
    // reader could not start (logged); the socket is closed then.
    std::shared_ptr<Connection> conn = Connection::start(accepted, false, object);
    if (conn != nullptr) connections.push_back(conn);
    // Gives back the reference root() took, whether or not the connection started.
    object->decStrong();
}
