// A connection's wire protocol: our calls and their replies, and what the frames that come in
// say (transactions, replies, reference releases, lane joins). Connection.cpp has the lanes and
// threads these run on.
#include <cstring>
#include <new>

#include "Log.h"
#include "objects/LocalBinder.h"
#include "objects/ProxyBinder.h"
#include "parcel/Parcel.h"
#include "parcel/TransactionBudget.h"
#include "process/ThreadPool.h"
#include "session/CallContext.h"
#include "session/Connection.h"
#include "session/IncomingCall.h"
#include "session/PendingCall.h"

namespace {

// A parcel that no process could receive, whatever is in flight: larger than a whole transaction
// buffer, or with more objects than a frame carries. Logged, naming what (transaction or reply).
bool overAnyLimit(const AParcel& parcel, const char* what) {
    if (!TransactionBudget::tooLargeForAnyProcess(parcel) &&
        parcel.objects.size() <= wire::kMaxObjects) {
        return false;
    }
    BINDER_LOGE("%s of %zu bytes and %zu objects is over the limit of %zu bytes and %zu objects",
                what, parcel.data.size(), parcel.objects.size(),
                TransactionBudget::kProcessCapacity, wire::kMaxObjects);
    return true;
}

}  // namespace

ProxyBinder* Connection::rootProxy() {
    return objects.proxyFor(ObjectTable::kRootId);
}

void Connection::proxyGone(ProxyBinder* proxy) {
    wire::Header header = wire::makeHeader(wire::Type::Release);
    {
        std::lock_guard<std::mutex> guard(lock);
        bool unused = false;
        header.code = objects.forgetProxy(proxy, &unused);
        if (unused) closeIfUnusedLocked();
        if (isGone() || header.code == 0) return;
    }
    header.target = proxy->objectId();
    send(*primary, header, nullptr, {}, {});
}

bool Connection::send(Lane& lane, const wire::Header& header, const AParcel* parcel,
                      const std::vector<wire::Object>& objectList, const std::vector<int>& fds) {
    wire::Header h = header;  // from wire::makeHeader
    h.dataSize = parcel != nullptr ? static_cast<uint32_t>(parcel->data.size()) : 0;
    h.objectCount = static_cast<uint32_t>(objectList.size());
    h.fdCount = static_cast<uint32_t>(fds.size());
    // A broken or stalled lane is shut down, so its reader, or the next, sees the end.
    return lane.send(h, parcel != nullptr ? parcel->data.data() : nullptr, objectList.data(),
                     fds.data());
}

binder_status_t Connection::transact(uint64_t target, transaction_code_t code, AParcel* inRaw,
                                     AParcel** out, binder_flags_t flags) {
    std::unique_ptr<AParcel> in(inRaw);
    if (overAnyLimit(*in, "transaction")) return STATUS_FAILED_TRANSACTION;
    if (isGone()) return STATUS_DEAD_OBJECT;
    const bool oneway = (flags & FLAG_ONEWAY) != 0;
    // A call nested in one the peer made goes back on that call's lane, where the peer's
    // waiting thread reads. Oneway calls take the primary lane, as a device queues them apart.
    const CallContext::Innermost context = CallContext::innermostOn(this);
    std::shared_ptr<Lane> lane;
    uint64_t nestedIn = 0;
    if (!oneway && context.txid != 0) {
        nestedIn = context.txid;
        if (context.lane == primary.get()) {
            lane = primary;
        } else {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& l : privateLanes) {
                if (l.get() == context.lane) lane = l;
            }
        }
    } else if (!oneway && initiator) {
        lane = privateLane();
    }
    if (lane == nullptr) lane = primary;

    std::vector<wire::Object> objectList;
    std::vector<int> fds;
    binder_status_t status = objects.flatten(*in, peerProcess, &objectList, &fds);
    if (status != STATUS_OK) return status;
    PendingCall call;
    call.lane = lane;
    wire::Header header = wire::makeHeader(wire::Type::Transaction);
    header.txid = nextTxid.fetch_add(1, std::memory_order_relaxed);
    header.nestedIn = nestedIn;
    header.target = target;
    header.code = code;
    header.flags = oneway ? FLAG_ONEWAY : 0;
    if (!oneway) {
        std::lock_guard<std::mutex> guard(lane->state);
        // After die() has gone through this lane's calls, a new one would never be answered.
        if (dead.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
        lane->pending[header.txid] = &call;
        pendingCalls.fetch_add(1, std::memory_order_relaxed);
    }
    if (!send(*lane, header, in.get(), objectList, fds)) {
        if (!oneway) {
            std::lock_guard<std::mutex> guard(lane->state);
            if (lane->pending.erase(header.txid) > 0) pendingCalls.fetch_sub(1);
        }
        die();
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
    Lane& lane = *call.lane;
    std::unique_lock<std::mutex> guard(lane.state);
    for (;;) {
        if (!call.nested.empty()) {
            std::shared_ptr<IncomingCall> incoming = std::move(call.nested.front());
            call.nested.pop_front();
            guard.unlock();
            execute(*incoming);
            incoming.reset();
            guard.lock();
            continue;
        }
        if (call.done) break;
        if (!lane.reading) {
            // Read ourselves: most likely the next frame is our reply.
            lane.reading = true;
            guard.unlock();
            readOne(call.lane, nullptr, nullptr);
            guard.lock();
            lane.releaseRoleLocked();
            continue;
        }
        call.sleeping = true;
        lane.waitingReaders++;
        call.wake.wait(guard);
        lane.waitingReaders--;
        call.sleeping = false;
    }
    if (call.status != STATUS_OK) return call.status;
    call.reply->pos = 0;
    *out = call.reply.release();
    return STATUS_OK;
}

void Connection::execute(IncomingCall& incoming) {
    std::unique_ptr<AParcel> reply(new AParcel());
    binder_status_t status;
    {
        CallContext context(this, incoming.lane.get(), incoming.txid, peerUser, peerProcess);
        status = incoming.target->dispatch(incoming.code, incoming.data.get(), reply.get());
    }
    incoming.data.reset();  // its transaction buffer share is free before the reply goes
    if ((incoming.flags & FLAG_ONEWAY) != 0) return;
    sendReply(*incoming.lane, incoming.txid, status, reply.get());
}

void Connection::sendReply(Lane& lane, uint64_t txid, binder_status_t status, AParcel* reply) {
    std::vector<wire::Object> objectList;
    std::vector<int> fds;
    if (status == STATUS_OK && overAnyLimit(*reply, "reply")) status = STATUS_FAILED_TRANSACTION;
    if (status == STATUS_OK && reply != nullptr) {
        if (isGone()) return;
        if (objects.flatten(*reply, peerProcess, &objectList, &fds) != STATUS_OK) {
            objectList.clear();
            fds.clear();
            status = STATUS_FAILED_TRANSACTION;
        }
    }
    wire::Header header = wire::makeHeader(wire::Type::Reply);
    header.txid = txid;
    header.code = static_cast<uint32_t>(status);
    if (!send(lane, header, status == STATUS_OK ? reply : nullptr, objectList, fds)) die();
}

bool Connection::handleFrame(const std::shared_ptr<Lane>& lane, wire::Frame& frame,
                             const char** why, std::shared_ptr<IncomingCall>* runHere,
                             std::shared_ptr<Connection>* joined) {
    const auto type = static_cast<wire::Type>(frame.header.type);
    if (type == wire::Type::Transaction) return handleTransaction(lane, frame, why, runHere);
    if (type == wire::Type::Reply) return handleReply(lane, frame, why);
    bool first = false;
    if (lane == primary) {
        std::lock_guard<std::mutex> guard(lock);
        first = framesOnPrimary++ == 0;
    }
    switch (type) {
        case wire::Type::Release:
            return handleRelease(frame.header, why);
        case wire::Type::JoinLane:
            if (initiator || !first || joined == nullptr) break;
            return handleJoin(lane, frame, why, joined);
        default:
            break;
    }
    *why = "unexpected frame type";
    return false;
}

bool Connection::handleJoin(const std::shared_ptr<Lane>& lane, wire::Frame& frame, const char** why,
                            std::shared_ptr<Connection>* joined) {
    Token t;
    std::memcpy(t.data(), frame.data.data(), t.size());
    std::shared_ptr<Connection> target = LaneTokens::find(t);
    if (target == nullptr || target.get() == this ||
        !target->adoptLane(lane, peerProcess, peerUser)) {
        *why = "a lane for a connection we do not have";
        return false;
    }
    // This connection was only ever this socket: it ends quietly, giving back the root object.
    std::vector<LocalBinder*> exported;
    Token own;
    {
        std::lock_guard<std::mutex> guard(lock);
        retired.store(true, std::memory_order_release);
        own = token;
    }
    exported = objects.takeExports();
    LaneTokens::withdraw(own, this);
    releaseLater(exported);
    *joined = std::move(target);
    return true;
}

bool Connection::handleTransaction(const std::shared_ptr<Lane>& lane, wire::Frame& frame,
                                   const char** why, std::shared_ptr<IncomingCall>* runHere) {
    const wire::Header h = frame.header;
    const bool oneway = (h.flags & FLAG_ONEWAY) != 0;
    auto incoming = std::make_shared<IncomingCall>();
    incoming->txid = h.txid;
    incoming->code = h.code;
    incoming->flags = h.flags;
    incoming->lane = lane;
    incoming->data.reset(new AParcel());
    // On failure incoming, and the references it holds, go after the table's lock.
    if (!objects.receiveTransaction(h.target, frame, incoming->data.get(), &incoming->target, why)) {
        return false;
    }
    const char* refusal = nullptr;
    if (frame.fdsLost) {
        // As a device's driver fails a transaction whose descriptors it cannot install.
        refusal = "we could not take its descriptors (at our descriptor limit)";
    } else if (!TransactionBudget::process().charge(*incoming->data)) {
        refusal = "no room in our transaction buffer";
    } else if (h.nestedIn != 0) {
        std::lock_guard<std::mutex> guard(lane->state);
        auto call = lane->pending.find(h.nestedIn);
        if (call != lane->pending.end()) {
            call->second->nested.push_back(std::move(incoming));
            if (call->second->sleeping) call->second->wake.notify_one();
            return true;
        }
    }
    ThreadPool& pool = ThreadPool::instance();
    if (refusal == nullptr && runHere != nullptr && pool.takesCalls()) {
        if (lane->isPrivate()) {
            *runHere = std::move(incoming);
            return true;
        }
        if (runningCalls.fetch_add(1, std::memory_order_relaxed) < pool.maxThreads()) {
            *runHere = std::move(incoming);
            return true;
        }
        runningCalls.fetch_sub(1, std::memory_order_relaxed);
    }
    if (refusal == nullptr && queuedCalls.fetch_add(1) >= kMaxQueuedCalls) {
        queuedCalls.fetch_sub(1);
        refusal = "too many calls wait for a thread";
    }
    if (refusal != nullptr) {
        BINDER_LOGE("refusing transaction %u from pid %d: %s", h.code, peerProcess, refusal);
        incoming.reset();  // its parcel and references go before the answer
        if (!oneway) sendReply(*lane, h.txid, STATUS_FAILED_TRANSACTION, nullptr);
        return true;
    }
    std::shared_ptr<Connection> self = shared_from_this();
    pool.post([self, incoming] {
        self->queuedCalls.fetch_sub(1);
        self->execute(*incoming);
    });
    return true;
}

bool Connection::handleReply(const std::shared_ptr<Lane>& lane, wire::Frame& frame,
                             const char** why) {
    const uint64_t txid = frame.header.txid;
    {
        std::lock_guard<std::mutex> state(lane->state);
        if (lane->pending.find(txid) == lane->pending.end()) {
            *why = "a reply to no call of ours";
            return false;
        }
    }
    // Declared before the lock below, so a reply left over is destroyed without it.
    auto reply = std::make_unique<AParcel>();
    if (!frame.objects.empty()) {
        if (!objects.receiveReply(frame, reply.get(), why)) return false;
    } else {
        reply->data = std::move(frame.data);
    }
    const bool lost = frame.fdsLost;
    const bool fits = !lost && TransactionBudget::process().charge(*reply);
    if (lost) BINDER_LOGE("a reply from pid %d carried descriptors we could not take", peerProcess);
    std::lock_guard<std::mutex> state(lane->state);
    auto it = lane->pending.find(txid);
    if (it == lane->pending.end()) return true;  // the connection died meanwhile
    PendingCall* call = it->second;
    lane->pending.erase(it);
    pendingCalls.fetch_sub(1, std::memory_order_relaxed);
    if (fits) {
        call->status = static_cast<binder_status_t>(frame.header.code);
        call->reply = std::move(reply);
    } else {
        call->status = STATUS_FAILED_TRANSACTION;
    }
    call->done = true;
    if (call->sleeping) call->wake.notify_one();
    return true;
}

bool Connection::handleRelease(const wire::Header& header, const char** why) {
    LocalBinder* released = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        bool unused = false;
        if (!objects.release(header.target, header.code, &released, &unused)) {
            *why = "a release of references we never sent";
            return false;
        }
        if (unused) closeIfUnusedLocked();
    }
    if (released != nullptr) releaseLater(released);
    return true;
}
