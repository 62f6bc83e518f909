// The objects a connection carries.
#include "session/ObjectTable.h"

#include <unistd.h>

#include <mutex>

#include "Log.h"
#include "objects/LocalBinder.h"
#include "objects/ProxyBinder.h"
#include "parcel/Parcel.h"
#include "session/Connection.h"

void ObjectTable::exportRoot(LocalBinder* root) {
    std::unique_lock<std::shared_mutex> guard(lock);
    root->incStrong();
    exportsById[kRootId] = Export{root, 1};
    exportIds[root] = kRootId;
}

ProxyBinder* ObjectTable::proxyFor(uint64_t id) {
    std::unique_lock<std::shared_mutex> guard(lock);
    return proxyForLocked(id);
}

ProxyBinder* ObjectTable::proxyForLocked(uint64_t objectId) {
    auto it = proxies.find(objectId);
    ProxyBinder* proxy = nullptr;
    if (it != proxies.end() && it->second->tryIncStrong()) {
        proxy = it->second;
    } else {
        // A proxy whose last reference is going stays in the map until it removes itself;
        // the new one takes its place and counts its own references.
        proxy = new ProxyBinder(owner.shared_from_this(), objectId);
        proxies[objectId] = proxy;
        if (dead) proxy->markConnectionDead();
    }
    proxy->receivedCount++;
    return proxy;
}

uint32_t ObjectTable::forgetProxy(ProxyBinder* proxy, bool* unused) {
    std::unique_lock<std::shared_mutex> guard(lock);
    auto it = proxies.find(proxy->objectId());
    if (it != proxies.end() && it->second == proxy) proxies.erase(it);
    const uint32_t received = proxy->receivedCount;
    proxy->receivedCount = 0;
    *unused = emptyLocked();
    return received;
}

binder_status_t ObjectTable::flatten(const AParcel& parcel, pid_t peer,
                                     std::vector<wire::Object>* out, std::vector<int>* fds) {
    if (parcel.objects.empty()) return STATUS_OK;
    // Refuse first, so that a refused parcel exports nothing.
    size_t fdCount = 0;
    for (const AParcel::Object& object : parcel.objects) {
        if (object.type == AParcel::Object::Type::Fd) {
            fdCount++;
            continue;
        }
        if (!object.binder->isRemote()) continue;
        const ProxyBinder* proxy = static_cast<const ProxyBinder*>(object.binder);
        if (proxy->connection() != &owner) {
            BINDER_LOGE("cannot send a proxy for another process's object (pid %d)", peer);
            return STATUS_BAD_VALUE;
        }
    }
    if (fdCount > wire::kMaxFds) {
        BINDER_LOGE("a transaction may carry at most %zu descriptors, not %zu", wire::kMaxFds,
                    fdCount);
        return STATUS_FAILED_TRANSACTION;
    }
    std::unique_lock<std::shared_mutex> guard(lock);
    for (const AParcel::Object& object : parcel.objects) {
        if (object.type == AParcel::Object::Type::Fd) {
            out->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::Fd), 0, 0});
            fds->push_back(object.fd);
            continue;
        }
        if (object.binder->isRemote()) {
            const ProxyBinder* proxy = static_cast<const ProxyBinder*>(object.binder);
            out->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::ReceiverBinder), 0,
                                        proxy->objectId()});
            continue;
        }
        LocalBinder* local = static_cast<LocalBinder*>(object.binder);
        uint64_t exportId;
        auto it = exportIds.find(local);
        if (it != exportIds.end()) {
            exportId = it->second;
            exportsById[exportId].count++;
        } else {
            exportId = nextExportId++;
            local->incStrong();
            exportsById[exportId] = Export{local, 1};
            exportIds[local] = exportId;
        }
        out->push_back(
                wire::Object{static_cast<uint32_t>(wire::ObjectType::SenderBinder), 0, exportId});
    }
    return STATUS_OK;
}

bool ObjectTable::receiveTransaction(uint64_t target, wire::Frame& frame, AParcel* data,
                                     LocalBinder** binder, const char** why) {
    // Most transactions carry no objects and only look their target up.
    std::shared_lock<std::shared_mutex> shared(lock, std::defer_lock);
    std::unique_lock<std::shared_mutex> exclusive(lock, std::defer_lock);
    if (frame.objects.empty()) {
        shared.lock();
    } else {
        exclusive.lock();
    }
    auto it = exportsById.find(target);
    if (it == exportsById.end()) {
        *why = "a transaction for an object we never sent";
        return false;
    }
    it->second.binder->incStrong();
    *binder = it->second.binder;
    return unflattenLocked(frame, data, why);
}

bool ObjectTable::receiveReply(wire::Frame& frame, AParcel* reply, const char** why) {
    std::unique_lock<std::shared_mutex> guard(lock);
    return unflattenLocked(frame, reply, why);
}

bool ObjectTable::unflattenLocked(wire::Frame& frame, AParcel* parcel, const char** why) {
    std::vector<int> fds = frame.takeFds();
    size_t nextFd = 0;
    parcel->data = std::move(frame.data);
    bool ok = true;
    for (const wire::Object& object : frame.objects) {
        switch (static_cast<wire::ObjectType>(object.type)) {
            case wire::ObjectType::Fd:
                // A descriptor the kernel could not give us (at our limit) reads as none; the
                // transaction fails anyway (see Connection::handleTransaction).
                parcel->objects.push_back(AParcel::Object{AParcel::Object::Type::Fd,
                                                          nextFd < fds.size() ? fds[nextFd++] : -1,
                                                          nullptr});
                break;
            case wire::ObjectType::SenderBinder:
                parcel->objects.push_back(AParcel::Object{AParcel::Object::Type::Binder, -1,
                                                          proxyForLocked(object.id)});
                break;
            case wire::ObjectType::ReceiverBinder: {
                auto it = exportsById.find(object.id);
                if (it == exportsById.end()) {
                    *why = "a parcel refers to an object we never sent";
                    ok = false;
                    break;
                }
                it->second.binder->incStrong();
                parcel->objects.push_back(
                        AParcel::Object{AParcel::Object::Type::Binder, -1, it->second.binder});
                break;
            }
        }
        if (!ok) break;
    }
    // Descriptors not handed to the parcel (only after a failure) are closed here.
    for (; nextFd < fds.size(); nextFd++) close(fds[nextFd]);
    return ok;
}

bool ObjectTable::release(uint64_t id, uint32_t count, LocalBinder** released, bool* unused) {
    std::unique_lock<std::shared_mutex> guard(lock);
    *released = nullptr;
    auto it = exportsById.find(id);
    if (it == exportsById.end() || it->second.count < count) return false;
    it->second.count -= count;
    if (it->second.count == 0) {
        *released = it->second.binder;
        exportIds.erase(*released);
        exportsById.erase(it);
    }
    *unused = emptyLocked();
    return true;
}

std::vector<LocalBinder*> ObjectTable::takeExports() {
    std::unique_lock<std::shared_mutex> guard(lock);
    return takeExportsLocked();
}

std::vector<LocalBinder*> ObjectTable::takeExportsLocked() {
    std::vector<LocalBinder*> taken;
    taken.reserve(exportsById.size());
    for (auto& entry : exportsById) taken.push_back(entry.second.binder);
    exportsById.clear();
    exportIds.clear();
    return taken;
}

void ObjectTable::connectionDied(std::vector<LocalBinder*>* exported,
                                 std::vector<ProxyBinder*>* live) {
    std::unique_lock<std::shared_mutex> guard(lock);
    dead = true;
    *exported = takeExportsLocked();
    for (auto& entry : proxies) {
        entry.second->markConnectionDead();
        if (entry.second->tryIncStrong()) live->push_back(entry.second);
    }
}
