// Connections to peer processes.
#include "Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "CallContext.h"
#include "DeathRecipient.h"
#include "LocalBinder.h"
#include "Log.h"
#include "Parcel.h"
#include "ProxyBinder.h"
#include "Reaper.h"
#include "Spin.h"
#include "ThreadPool.h"
#include "TransactionBudget.h"

// A transaction received from the peer, waiting for a thread to run it.
struct Connection::Incoming {
    ~Incoming() {
        if (target != nullptr) target->decStrong();
    }
    uint64_t txid = 0;
    transaction_code_t code = 0;
    binder_flags_t flags = 0;
    LocalBinder* target = nullptr;  // one strong reference
    std::unique_ptr<AParcel> data;
};

// A call of ours waiting for the peer's reply. Lives on the calling thread's stack.
struct Connection::PendingCall {
    std::condition_variable wake;
    // Set with done or a nested call, so the caller can watch it without the lock.
    std::atomic<bool> signalled{false};
    bool done = false;
    binder_status_t status = STATUS_OK;
    std::unique_ptr<AParcel> reply;
    // Calls from the peer made while handling this one: this thread runs them.
    std::deque<std::shared_ptr<Incoming>> nested;
};

std::shared_ptr<Connection> Connection::start(int fd, bool initiator, LocalBinder* root) {
    std::shared_ptr<Connection> conn(new Connection(fd, initiator));
    std::lock_guard<std::mutex> guard(conn->lock);
    if (root != nullptr) {
        root->incStrong();
        conn->exportsById[kRootId] = Export{root, 1};
        conn->exportIds[root] = kRootId;
    }
    conn->startDriverLocked();
    return conn;
}

void Connection::startDriverLocked() {
    std::shared_ptr<Connection> self = shared_from_this();
    std::thread([self] { self->drive(); }).detach();
}

Connection::Connection(int fd, bool initiator) : fd(fd), initiator(initiator) {
    struct ucred cred = {};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
        peerUser = cred.uid;
        peerProcess = cred.pid;
    }
}

Connection::~Connection() {
    close(fd);
}

bool Connection::isDead() {
    std::lock_guard<std::mutex> guard(lock);
    return dead || closing;
}

ProxyBinder* Connection::rootProxy() {
    std::lock_guard<std::mutex> guard(lock);
    return proxyForLocked(kRootId);
}

ProxyBinder* Connection::proxyForLocked(uint64_t id) {
    auto it = proxies.find(id);
    ProxyBinder* proxy = nullptr;
    if (it != proxies.end() && it->second->tryIncStrong()) {
        proxy = it->second;
    } else {
        // A proxy whose last reference is going stays in the map until it removes itself;
        // the new one takes its place and counts its own references.
        proxy = new ProxyBinder(shared_from_this(), id);
        proxies[id] = proxy;
        if (dead) proxy->markConnectionDead();
    }
    proxy->receivedCount++;
    return proxy;
}

void Connection::proxyGone(ProxyBinder* proxy) {
    wire::Header header = {};
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = proxies.find(proxy->objectId());
        if (it != proxies.end() && it->second == proxy) proxies.erase(it);
        header.code = proxy->receivedCount;
        proxy->receivedCount = 0;
        closeIfUnusedLocked();
        if (dead || closing || header.code == 0) return;
    }
    header.magic = wire::kMagic;
    header.type = static_cast<uint32_t>(wire::Type::Release);
    header.target = proxy->objectId();
    send(header, nullptr, {}, {});
}

void Connection::closeIfUnusedLocked() {
    if (!initiator || dead || closing) return;
    if (!proxies.empty() || !exportsById.empty() || !pending.empty()) return;
    closing = true;
    shutdown(fd, SHUT_RDWR);
}

binder_status_t Connection::flattenLocked(const AParcel& parcel, std::vector<wire::Object>* objects,
                                          std::vector<int>* fds) {
    // Refuse first, so that a refused parcel exports nothing.
    for (const AParcel::Object& object : parcel.objects) {
        if (object.type != AParcel::Object::Type::Binder || !object.binder->isRemote()) continue;
        const ProxyBinder* proxy = static_cast<const ProxyBinder*>(object.binder);
        if (proxy->connection() != this) {
            BINDER_LOGE("cannot send a proxy for another process's object (pid %d)", peerProcess);
            return STATUS_BAD_VALUE;
        }
    }
    for (const AParcel::Object& object : parcel.objects) {
        if (object.type == AParcel::Object::Type::Fd) {
            objects->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::Fd), 0, 0});
            fds->push_back(object.fd);
            continue;
        }
        if (object.binder->isRemote()) {
            const ProxyBinder* proxy = static_cast<const ProxyBinder*>(object.binder);
            objects->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::ReceiverBinder),
                                            0, proxy->objectId()});
            continue;
        }
        LocalBinder* local = static_cast<LocalBinder*>(object.binder);
        uint64_t id;
        auto it = exportIds.find(local);
        if (it != exportIds.end()) {
            id = it->second;
            exportsById[id].count++;
        } else {
            id = nextExportId++;
            local->incStrong();
            exportsById[id] = Export{local, 1};
            exportIds[local] = id;
        }
        objects->push_back(
                wire::Object{static_cast<uint32_t>(wire::ObjectType::SenderBinder), 0, id});
    }
    if (fds->size() > wire::kMaxFds) {
        BINDER_LOGE("a transaction may carry at most %zu descriptors, not %zu", wire::kMaxFds,
                    fds->size());
        return STATUS_FAILED_TRANSACTION;
    }
    return STATUS_OK;
}

bool Connection::unflattenLocked(wire::Frame& frame, AParcel* parcel, const char** why) {
    std::vector<int> fds = frame.takeFds();
    size_t nextFd = 0;
    parcel->data = std::move(frame.data);
    bool ok = true;
    for (const wire::Object& object : frame.objects) {
        switch (static_cast<wire::ObjectType>(object.type)) {
            case wire::ObjectType::Fd:
                parcel->objects.push_back(
                        AParcel::Object{AParcel::Object::Type::Fd, fds[nextFd++], nullptr});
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

bool Connection::send(const wire::Header& header, const AParcel* parcel,
                      const std::vector<wire::Object>& objects, const std::vector<int>& fds) {
    wire::Header h = header;
    h.magic = wire::kMagic;
    h.dataSize = parcel != nullptr ? static_cast<uint32_t>(parcel->data.size()) : 0;
    h.objectCount = static_cast<uint32_t>(objects.size());
    h.fdCount = static_cast<uint32_t>(fds.size());
    bool ok;
    {
        std::lock_guard<std::mutex> guard(writeLock);
        ok = wire::writeFrame(fd, h, parcel != nullptr ? parcel->data.data() : nullptr,
                              objects.data(), fds.data());
    }
    if (!ok) {
        // The reader sees the broken socket too and declares the peer dead.
        shutdown(fd, SHUT_RDWR);
    }
    return ok;
}

binder_status_t Connection::transact(uint64_t target, transaction_code_t code, AParcel* inRaw,
                                     AParcel** out, binder_flags_t flags) {
    std::unique_ptr<AParcel> in(inRaw);
    if (TransactionBudget::tooLargeForAnyProcess(*in) || in->objects.size() > wire::kMaxObjects) {
        BINDER_LOGE("transaction of %zu bytes and %zu objects is over the limit of %zu bytes",
                    in->data.size(), in->objects.size(), TransactionBudget::kProcessCapacity);
        return STATUS_FAILED_TRANSACTION;
    }
    const bool oneway = (flags & FLAG_ONEWAY) != 0;
    PendingCall call;
    std::vector<wire::Object> objects;
    std::vector<int> fds;
    wire::Header header = {};
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dead || closing) return STATUS_DEAD_OBJECT;
        binder_status_t status = flattenLocked(*in, &objects, &fds);
        if (status != STATUS_OK) return status;
        header.txid = nextTxid++;
        if (!oneway) pending[header.txid] = &call;
    }
    header.type = static_cast<uint32_t>(wire::Type::Transaction);
    header.nestedIn = oneway ? 0 : CallContext::innermostOn(this);
    header.target = target;
    header.code = code;
    header.flags = oneway ? FLAG_ONEWAY : 0;
    if (!send(header, in.get(), objects, fds)) {
        std::lock_guard<std::mutex> guard(lock);
        pending.erase(header.txid);
        return STATUS_DEAD_OBJECT;
    }
    in.reset();
    if (oneway) {
        *out = new (std::nothrow) AParcel();
        return *out != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
    }
    return waitForReply(call, out);
}

binder_status_t Connection::waitForReply(PendingCall& call, AParcel** out) {
    // A quick reply may be read by the connection's watching driver: watch for it briefly
    // before competing for the reading role.
    spinUntil([&call] { return call.signalled.load(std::memory_order_acquire); },
              std::chrono::microseconds(20));
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    lockSpinning(guard);
    for (;;) {
        if (!call.nested.empty()) {
            std::shared_ptr<Incoming> incoming = std::move(call.nested.front());
            call.nested.pop_front();
            guard.unlock();
            execute(*incoming);
            incoming.reset();
            guard.lock();
            continue;
        }
        if (call.done) break;
        if (!reading && !dead) {
            // Read ourselves: most likely the next frame is our reply.
            reading = true;
            readingNow.store(true, std::memory_order_relaxed);
            guard.unlock();
            ReadOutcome outcome = readOne(false, nullptr);
            lockSpinning(guard);
            if (outcome != ReadOutcome::Died) releaseRoleLocked();
            continue;
        }
        if (!dead) {
            // Someone else reads; it is usually done within microseconds, and then either our
            // reply is in or the role is free for us: watch briefly before sleeping.
            call.signalled.store(false, std::memory_order_relaxed);
            guard.unlock();
            spinUntil(
                    [this, &call] {
                        return call.signalled.load(std::memory_order_acquire) ||
                               !readingNow.load(std::memory_order_acquire);
                    },
                    std::chrono::microseconds(50));
            lockSpinning(guard);
            if (call.done || !call.nested.empty() || !reading) continue;
        }
        call.wake.wait(guard);
    }
    if (call.status != STATUS_OK) return call.status;
    call.reply->pos = 0;
    *out = call.reply.release();
    return STATUS_OK;
}

void Connection::execute(Incoming& incoming) {
    std::unique_ptr<AParcel> reply(new AParcel());
    binder_status_t status;
    {
        CallContext context(this, incoming.txid, peerUser, peerProcess);
        status = incoming.target->dispatch(incoming.code, incoming.data.get(), reply.get());
    }
    if ((incoming.flags & FLAG_ONEWAY) != 0) return;
    sendReply(incoming.txid, status, reply.get());
}

void Connection::sendReply(uint64_t txid, binder_status_t status, AParcel* reply) {
    std::vector<wire::Object> objects;
    std::vector<int> fds;
    if (status == STATUS_OK && (TransactionBudget::tooLargeForAnyProcess(*reply) ||
                                reply->objects.size() > wire::kMaxObjects)) {
        BINDER_LOGE("reply of %zu bytes is over the limit of %zu bytes", reply->data.size(),
                    TransactionBudget::kProcessCapacity);
        status = STATUS_FAILED_TRANSACTION;
    }
    if (status == STATUS_OK && !reply->objects.empty()) {
        std::lock_guard<std::mutex> guard(lock);
        if (dead) return;
        if (flattenLocked(*reply, &objects, &fds) != STATUS_OK) {
            objects.clear();
            fds.clear();
            status = STATUS_FAILED_TRANSACTION;
        }
    }
    wire::Header header = {};
    header.type = static_cast<uint32_t>(wire::Type::Reply);
    header.txid = txid;
    header.code = static_cast<uint32_t>(status);
    send(header, status == STATUS_OK ? reply : nullptr, objects, fds);
}

Connection::ReadOutcome Connection::readOne(bool nonBlocking, std::shared_ptr<Incoming>* runHere) {
    wire::Frame frame;
    const char* why = nullptr;
    wire::ReadResult result = wire::readFrame(fd, &frame, &why, nonBlocking);
    if (result == wire::ReadResult::WouldBlock) return ReadOutcome::WouldBlock;
    if (result == wire::ReadResult::Ok && handleFrame(frame, &why, runHere)) {
        return ReadOutcome::Handled;
    }
    if (result != wire::ReadResult::Closed) {
        BINDER_LOGE("closing the connection to pid %d: %s", peerProcess,
                    why != nullptr ? why : "malformed frame");
    }
    die();
    return ReadOutcome::Died;
}

void Connection::releaseRoleLocked() {
    reading = false;
    readingNow.store(false, std::memory_order_release);
    // A spinning idle driver sees the change by itself.
    if (idleDrivers > spinningDrivers && !polling) readerWanted.notify_one();
    for (auto& entry : pending) entry.second->wake.notify_all();
}

void Connection::drive() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        // One idle driver at a time watches the socket, without holding the reading role, so
        // that a caller may take the role and read its reply itself.
        idleDrivers++;
        if (!dead && (reading || polling)) {
            // Calls often follow each other closely: watch briefly before sleeping.
            spinningDrivers++;
            guard.unlock();
            spinUntil(
                    [this] {
                        return !readingNow.load(std::memory_order_acquire) &&
                               !pollingNow.load(std::memory_order_acquire);
                    },
                    std::chrono::microseconds(100));
            lockSpinning(guard);
            spinningDrivers--;
        }
        readerWanted.wait(guard, [this] { return dead || (!reading && !polling); });
        idleDrivers--;
        if (dead) return;
        polling = true;
        pollingNow.store(true, std::memory_order_relaxed);
        guard.unlock();
        struct pollfd pfd = {fd, POLLIN, 0};
        while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
        }
        // A caller reading its reply was woken by the same data: keep off the lock until it
        // is done, so as not to slow it down.
        spinUntil([this] { return !readingNow.load(std::memory_order_acquire); },
                  std::chrono::microseconds(200));
        lockSpinning(guard);
        polling = false;
        pollingNow.store(false, std::memory_order_release);
        if (dead) return;
        if (reading) continue;  // a caller is reading
        reading = true;
        readingNow.store(true, std::memory_order_relaxed);
        guard.unlock();
        std::shared_ptr<Incoming> runHere;
        ReadOutcome outcome = readOne(true, &runHere);
        lockSpinning(guard);
        if (outcome == ReadOutcome::Died) return;
        releaseRoleLocked();
        if (runHere == nullptr) continue;
        if (idleDrivers == 0) startDriverLocked();
        guard.unlock();
        execute(*runHere);
        runHere.reset();
        guard.lock();
        runningCalls--;
    }
}

bool Connection::handleFrame(wire::Frame& frame, const char** why,
                             std::shared_ptr<Incoming>* runHere) {
    switch (static_cast<wire::Type>(frame.header.type)) {
        case wire::Type::Transaction:
            return handleTransaction(frame, why, runHere);
        case wire::Type::Reply:
            return handleReply(frame, why);
        case wire::Type::Release:
            return handleRelease(frame.header, why);
    }
    *why = "unknown frame type";
    return false;
}

bool Connection::handleTransaction(wire::Frame& frame, const char** why,
                                   std::shared_ptr<Incoming>* runHere) {
    const wire::Header& h = frame.header;
    auto incoming = std::make_shared<Incoming>();
    incoming->txid = h.txid;
    incoming->code = h.code;
    incoming->flags = h.flags;
    incoming->data.reset(new AParcel());
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    lockSpinning(guard);
    auto it = exportsById.find(h.target);
    if (it == exportsById.end()) {
        *why = "a transaction for an object we never sent";
        return false;
    }
    it->second.binder->incStrong();
    incoming->target = it->second.binder;
    if (!unflattenLocked(frame, incoming->data.get(), why)) {
        guard.unlock();
        return false;  // incoming's references drop here, outside the lock
    }
    if (!TransactionBudget::process().charge(*incoming->data)) {
        // No room in our transaction buffer: the sender's call fails, the connection stays.
        guard.unlock();
        if ((h.flags & FLAG_ONEWAY) == 0) sendReply(h.txid, STATUS_FAILED_TRANSACTION, nullptr);
        return true;
    }
    if (h.nestedIn != 0) {
        auto call = pending.find(h.nestedIn);
        if (call != pending.end()) {
            call->second->nested.push_back(std::move(incoming));
            call->second->signalled.store(true, std::memory_order_release);
            call->second->wake.notify_all();
            return true;
        }
    }
    if (runHere != nullptr && ThreadPool::instance().takesCalls() &&
        runningCalls < ThreadPool::instance().maxThreads()) {
        runningCalls++;
        *runHere = std::move(incoming);
        return true;
    }
    guard.unlock();
    std::shared_ptr<Connection> self = shared_from_this();
    ThreadPool::instance().post([self, incoming] { self->execute(*incoming); });
    return true;
}

bool Connection::handleReply(wire::Frame& frame, const char** why) {
    auto reply = std::make_unique<AParcel>();
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    lockSpinning(guard);
    auto it = pending.find(frame.header.txid);
    if (it == pending.end()) {
        *why = "a reply to no call of ours";
        return false;
    }
    if (!unflattenLocked(frame, reply.get(), why)) {
        guard.unlock();
        return false;
    }
    PendingCall* call = it->second;
    pending.erase(it);
    if (TransactionBudget::process().charge(*reply)) {
        call->status = static_cast<binder_status_t>(frame.header.code);
        call->reply = std::move(reply);
    } else {
        call->status = STATUS_FAILED_TRANSACTION;  // reply is dropped once the lock is released
    }
    call->done = true;
    call->signalled.store(true, std::memory_order_release);
    call->wake.notify_all();
    return true;
}

bool Connection::handleRelease(const wire::Header& header, const char** why) {
    LocalBinder* released = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = exportsById.find(header.target);
        if (it == exportsById.end() || it->second.count < header.code) {
            *why = "a release of references we never sent";
            return false;
        }
        it->second.count -= header.code;
        if (it->second.count == 0) {
            released = it->second.binder;
            exportIds.erase(released);
            exportsById.erase(it);
            closeIfUnusedLocked();
        }
    }
    if (released != nullptr) Reaper::instance().post([released] { released->decStrong(); });
    return true;
}

void Connection::die() {
    std::vector<LocalBinder*> exported;
    std::vector<ProxyBinder*> live;
    std::vector<std::shared_ptr<Incoming>> discarded;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dead) return;
        dead = true;
        readerWanted.notify_all();
        for (auto& entry : pending) {
            PendingCall* call = entry.second;
            for (auto& incoming : call->nested) discarded.push_back(std::move(incoming));
            call->nested.clear();
            call->status = STATUS_DEAD_OBJECT;
            call->done = true;
            call->wake.notify_all();
        }
        pending.clear();
        for (auto& entry : exportsById) exported.push_back(entry.second.binder);
        exportsById.clear();
        exportIds.clear();
        for (auto& entry : proxies) {
            entry.second->markConnectionDead();
            if (entry.second->tryIncStrong()) live.push_back(entry.second);
        }
    }
    shutdown(fd, SHUT_RDWR);
    for (ProxyBinder* proxy : live) DeathRecipient::binderDied(proxy);
    for (ProxyBinder* proxy : live) proxy->decStrong();
    discarded.clear();
    for (LocalBinder* binder : exported) {
        Reaper::instance().post([binder] { binder->decStrong(); });
    }
}
