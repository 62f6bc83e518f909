// Connections to peer processes.
#include "Connection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "CallContext.h"
#include "DeathRecipient.h"
#include "ForkGuard.h"
#include "LocalBinder.h"
#include "Log.h"
#include "Parcel.h"
#include "ProxyBinder.h"
#include "Reaper.h"
#include "ThreadPool.h"
#include "Threads.h"
#include "TransactionBudget.h"

// A call of ours waiting for the peer's reply. Lives on the calling thread's stack; listed in
// the pending table of the lane it went out on (guarded by that lane's state).
struct PendingCall {
    std::condition_variable wake;
    // Holding the lane here keeps its mutex and pending table alive for as long as waitForReply
    // uses them, even after die() has dropped the connection's own references.
    std::shared_ptr<Lane> lane;  // its reply and the calls nested in it come on this lane
    // Written and read under the lane's state lock. It lets releaseRoleLocked pick a thread that
    // really waits, and spares a notification to one that is reading or running a nested call.
    bool sleeping = false;       // the caller waits on wake for another reader
    // Set together with status, and by then the call has left the pending table, so no other
    // thread touches it once the lane's state lock is released.
    bool done = false;
    binder_status_t status = STATUS_OK;
    std::unique_ptr<AParcel> reply;
    // Calls from the peer made while handling this one: this thread runs them.
    std::deque<std::shared_ptr<struct IncomingCall>> nested;
};

// A transaction received from the peer, waiting for a thread to run it.
struct IncomingCall {
    ~IncomingCall() {
        // The destructor may run the target's own cleanup when this was the last reference, so an
        // IncomingCall must not be destroyed under the connection's locks. A target still null, as
        // when the lookup failed, is skipped.
        if (target != nullptr) target->decStrong();
    }
    uint64_t txid = 0;
    transaction_code_t code = 0;
    binder_flags_t flags = 0;
    LocalBinder* target = nullptr;  // one strong reference
    std::unique_ptr<AParcel> data;
    std::shared_ptr<Lane> lane;  // where it came from, and where its reply goes
};

namespace {

// Ids are not reused within a process, so a thread's lane entry for an ended connection cannot
// match a newer one, even if that one is allocated at the same address.
std::atomic<uint64_t> gNextConnectionId{1};

// Service side: the connections clients may open lanes to, by token.
std::mutex& tokensLock() {
    // Allocated once and never destroyed, as is the map below, so threads still running while the
    // process exits can go on using them.
    static std::mutex* lock = new std::mutex();
    return *lock;
}
std::map<Connection::Token, std::weak_ptr<Connection>>& tokens() {
    // The entries are weak, so being listed keeps no connection alive. A lookup must lock the
    // pointer and allow for a connection that is already gone.
    static auto* map = new std::map<Connection::Token, std::weak_ptr<Connection>>();
    return *map;
}

Connection::Token newToken() {
    Connection::Token t{};
    size_t got = 0;
    while (got < t.size()) {
        // getrandom may fill only part of the buffer or be interrupted by a signal. The loop
        // continues from the bytes it already has, and a partial read followed by EINTR loses
        // nothing.
        ssize_t r = getrandom(t.data() + got, t.size() - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (errno != EINTR) {
            // Only our own user may connect at all; a weaker token still keeps lanes apart.
            uint64_t mix = static_cast<uint64_t>(getpid()) ^ gNextConnectionId.load() ^
                           reinterpret_cast<uintptr_t>(&t);
            std::memcpy(t.data(), &mix, sizeof(mix));
            break;
        }
    }
    return t;
}

wire::Header makeHeader(wire::Type type) {
    // Starts from all zeroes, so fields the caller does not set, such as nestedIn or the counts,
    // go out as 0.
    wire::Header h = {};
    h.magic = wire::kMagic;
    h.type = static_cast<uint32_t>(type);
    return h;
}

// A parcel that no process could receive, whatever is in flight: larger than a whole transaction
// buffer, or with more objects than a frame carries. Logged, naming what (transaction or reply).
bool overAnyLimit(const AParcel& parcel, const char* what) {
    // Both limits are inclusive on the object side: a parcel with exactly wire::kMaxObjects
    // objects passes, one more is refused.
    if (!TransactionBudget::tooLargeForAnyProcess(parcel) &&
        parcel.objects.size() <= wire::kMaxObjects) {
        return false;
    }
    BINDER_LOGE("%s of %zu bytes and %zu objects is over the limit of %zu bytes and %zu objects",
                what, parcel.data.size(), parcel.objects.size(),
                TransactionBudget::kProcessCapacity, wire::kMaxObjects);
    return true;
}

// Drops a reference to a local object on the reaper's thread, never under a lock of ours: the
// last one may destroy the object.
void releaseLater(LocalBinder* binder) {
    // The lambda carries a bare pointer; the reference about to be dropped is what keeps the
    // object alive until the reaper runs it. Callers therefore hand over their reference and must
    // not use the pointer afterwards.
    Reaper::instance().post([binder] { binder->decStrong(); });
}
void releaseLater(const std::vector<LocalBinder*>& binders) {
    for (LocalBinder* binder : binders) releaseLater(binder);
}

// The calling thread's private lanes, one per connection; they close when the thread ends.
// Weak: the connection holds its lanes, and closes them when it dies. Kept under a pthread key,
// whose destructor runs at the thread's end, rather than in a thread_local with a destructor,
// which would register it through the dynamic loader on the thread's first call (see
// CallContext.h).
struct ThreadLanes {
    // Ties a lane to its connection by id. Both pointers are weak, so a thread that lives long
    // keeps neither a dead connection nor its lane in memory.
    struct Entry {
        uint64_t connection;
        std::weak_ptr<Connection> owner;
        std::weak_ptr<Lane> lane;
    };
    ~ThreadLanes() {
        if (ForkGuard::inForkedChild()) return;  // the parent's lanes, not ours to retire
        for (Entry& e : entries) {
            // If either pointer has expired, the connection has already let go of the lane and
            // there is nothing to retire. Otherwise the two shared pointers keep both objects
            // alive through retireLane.
            std::shared_ptr<Lane> lane = e.lane.lock();
            std::shared_ptr<Connection> owner = e.owner.lock();
            if (lane != nullptr && owner != nullptr) owner->retireLane(lane);
        }
    }
    // The calling thread's, made on its first use; null if it cannot be made.
    static ThreadLanes* mine() {
        // The key is created once for the process, by the initializer of haveKey, and each thread
        // then stores its own ThreadLanes under it. The destructor callback runs only for threads
        // that stored a non-null value.
        static pthread_key_t key;
        static const bool haveKey = pthread_key_create(&key, [](void* lanes) {
                                        delete static_cast<ThreadLanes*>(lanes);
                                    }) == 0;
        if (!haveKey) return nullptr;
        auto* lanes = static_cast<ThreadLanes*>(pthread_getspecific(key));
        if (lanes == nullptr) {
            lanes = new (std::nothrow) ThreadLanes();
            // If the value cannot be stored, the thread's end would not find it, so it is deleted
            // at once. The null result makes privateLane() give up, and the call shares the
            // primary lane.
            if (lanes != nullptr && pthread_setspecific(key, lanes) != 0) {
                delete lanes;
                lanes = nullptr;
            }
        }
        return lanes;
    }
    std::vector<Entry> entries;
};

}  // namespace

std::shared_ptr<Connection> Connection::start(int fd, bool initiator, LocalBinder* root,
                                              LaneOpener openLane, const Token* laneToken) {
    // The constructor only stores its arguments and looks up the peer. Everything that needs
    // shared_from_this() has to wait until this shared_ptr owns the object, which is why start()
    // does the rest.
    std::shared_ptr<Connection> conn(new Connection(fd, initiator, std::move(openLane)));
    if (root != nullptr) {
        // The root must be exported before the reader starts, since the peer may call kRootId with
        // its first frame. The export holds one strong reference and counts as sent once, so a
        // release of one reference from the peer removes it.
        std::unique_lock<std::shared_mutex> guard(conn->objects);
        root->incStrong();
        conn->exportsById[kRootId] = Export{root, 1};
        conn->exportIds[root] = kRootId;
    }
    const Token none{};
    if (initiator) {
        std::lock_guard<std::mutex> guard(conn->lock);
        // An all-zero token counts as no token: the connection then opens no private lanes and its
        // calls share the primary lane.
        conn->haveToken = laneToken != nullptr && *laneToken != none;
        if (conn->haveToken) conn->token = *laneToken;
    } else {
        // The token a client names to open lanes to this connection, in its welcome.
        const Token t = newToken();
        {
            // The token is listed before the welcome is sent, because a client may open a lane
            // with it as soon as it has read the welcome. die() removes the entry again if the
            // hello or the driver fails.
            std::lock_guard<std::mutex> guard(tokensLock());
            tokens()[t] = conn;
        }
        {
            std::lock_guard<std::mutex> guard(conn->lock);
            conn->token = t;
            conn->haveToken = true;
        }
        if (!handshake::sendHello(fd, handshake::Answer::Welcome, t.data())) {
            conn->die();
            return nullptr;
        }
    }
    if (!conn->startDriver()) {
        // Beyond closing the socket, die() hands back the root's reference taken above and unlists
        // the token, so a failed start leaves nothing registered.
        conn->die();
        return nullptr;
    }
    return conn;
}

Connection::Connection(int fd, bool initiator, LaneOpener openLane)
    : initiator(initiator),
      id(gNextConnectionId.fetch_add(1)),
      primary(std::make_shared<Lane>(fd, Lane::Kind::Primary)),
      openLane(std::move(openLane)) {
    // The peer's process and user are read once from the socket. They serve as calling identity
    // for its transactions and are what adoptLane() compares before it accepts a lane.
    handshake::peerProcess(fd, &peerProcess, &peerUser);
}

Connection::~Connection() = default;

bool Connection::startDriver() {
    // The thread owns a reference to the connection, so a connection lives at least as long as a
    // driver runs. drive() takes it over and can drop it early when the socket moves to another
    // connection.
    std::shared_ptr<Connection> self = shared_from_this();
    return startThread("a connection reader", [self]() mutable { drive(std::move(self)); });
}

bool Connection::isDead() {
    return isGone();
}

ProxyBinder* Connection::rootProxy() {
    // Exclusive, not shared, because proxyForLocked() may insert into proxies and changes the
    // proxy's count.
    std::unique_lock<std::shared_mutex> guard(objects);
    return proxyForLocked(kRootId);
}

ProxyBinder* Connection::proxyForLocked(uint64_t objectId) {
    auto it = proxies.find(objectId);
    ProxyBinder* proxy = nullptr;
    // Finding the proxy is not enough: its count may already have reached zero on another thread.
    // tryIncStrong() succeeds only while the count is above zero, so a dying proxy is never
    // revived.
    if (it != proxies.end() && it->second->tryIncStrong()) {
        proxy = it->second;
    } else {
        // A proxy whose last reference is going stays in the map until it removes itself;
        // the new one takes its place and counts its own references.
        proxy = new ProxyBinder(shared_from_this(), objectId);
        proxies[objectId] = proxy;
        // die() sets dead before it walks the map under the objects lock. A proxy made before that
        // walk is marked by it, and one made after it sees dead here, so neither is missed.
        if (dead.load(std::memory_order_acquire)) proxy->markConnectionDead();
    }
    // Counts each time the peer sent this object, not the local references. proxyGone() gives the
    // number back in one Release, which the peer subtracts from its export count.
    proxy->receivedCount++;
    return proxy;
}

void Connection::proxyGone(ProxyBinder* proxy) {
    wire::Header header = makeHeader(wire::Type::Release);
    {
        // Takes lock first and objects second, the same order as handleRelease() and die(). Taking
        // them the other way round in one place could deadlock. Both are needed because
        // closeIfUnusedLocked() looks at state under each.
        std::lock_guard<std::mutex> outer(lock);
        std::unique_lock<std::shared_mutex> guard(objects);
        auto it = proxies.find(proxy->objectId());
        // The map may already hold a newer proxy for the same object, put there by
        // proxyForLocked(). Only the entry that still points to this proxy is removed.
        if (it != proxies.end() && it->second == proxy) proxies.erase(it);
        // With an object received three times, code is 3 and one frame returns all three
        // references. Setting the count to zero keeps them from being returned twice.
        header.code = proxy->receivedCount;
        proxy->receivedCount = 0;
        closeIfUnusedLocked();
        // No release is sent when the connection has ended, possibly just now through
        // closeIfUnusedLocked(), since the peer drops its exports along with the connection. A
        // count of zero has nothing to return.
        if (isGone() || header.code == 0) return;
    }
    header.target = proxy->objectId();
    // Sent after the locks are released, so a slow socket does not hold up threads that need the
    // object tables.
    send(*primary, header, nullptr, {}, {});
}

void Connection::shutdownLanesLocked() {
    // The caller holds lock, which keeps privateLanes from changing during the walk. Shutting a
    // lane down does not remove it from the list; that is left to the callers and to the threads
    // reading it.
    primary->shutdown();
    for (const auto& lane : privateLanes) lane->shutdown();
}

void Connection::closeIfUnusedLocked() {
    // Only the initiating side closes an idle connection. The caller holds both lock and objects,
    // so no proxy or export can appear between the checks below and the closing.
    if (!initiator || isGone()) return;
    // A call still waiting for its reply keeps the connection open even with no proxies and no
    // exports, because that reply may bring a new object.
    if (!proxies.empty() || !exportsById.empty() || pendingCalls.load() != 0) return;
    closing.store(true, std::memory_order_release);
    shutdownLanesLocked();
}

binder_status_t Connection::flatten(const AParcel& parcel, std::vector<wire::Object>* out,
                                    std::vector<int>* fds) {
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
        // Object ids mean something only within one connection. A proxy of another connection
        // would name an unrelated object, or none, at this peer.
        if (proxy->connection() != this) {
            BINDER_LOGE("cannot send a proxy for another process's object (pid %d)", peerProcess);
            return STATUS_BAD_VALUE;
        }
    }
    if (fdCount > wire::kMaxFds) {
        BINDER_LOGE("a transaction may carry at most %zu descriptors, not %zu", wire::kMaxFds,
                    fdCount);
        return STATUS_FAILED_TRANSACTION;
    }
    // Exclusive because exporting changes both maps and nextExportId. It is taken only after the
    // checks above, which need no table.
    std::unique_lock<std::shared_mutex> guard(objects);
    for (const AParcel::Object& object : parcel.objects) {
        if (object.type == AParcel::Object::Type::Fd) {
            out->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::Fd), 0, 0});
            fds->push_back(object.fd);
            continue;
        }
        if (object.binder->isRemote()) {
            const ProxyBinder* proxy = static_cast<const ProxyBinder*>(object.binder);
            // The names are from the sender's view: a proxy here stands for an object that lives
            // with the receiver, so it goes back under the id the receiver gave it and turns into
            // the real object there.
            out->push_back(wire::Object{static_cast<uint32_t>(wire::ObjectType::ReceiverBinder), 0,
                                        proxy->objectId()});
            continue;
        }
        LocalBinder* local = static_cast<LocalBinder*>(object.binder);
        uint64_t exportId;
        auto it = exportIds.find(local);
        // An object keeps one id for as long as it is exported, and the count grows with each
        // sending. A new object put twice into one parcel gets, say, id 5 with count 1, then count
        // 2; the peer receives id 5 twice and later releases 2.
        if (it != exportIds.end()) {
            exportId = it->second;
            exportsById[exportId].count++;
        } else {
            exportId = nextExportId++;
            // This strong reference belongs to the export entry, not to the parcel. It is dropped
            // once, when the peer has released all sendings or the connection dies, however high
            // the count went.
            local->incStrong();
            exportsById[exportId] = Export{local, 1};
            exportIds[local] = exportId;
        }
        out->push_back(
                wire::Object{static_cast<uint32_t>(wire::ObjectType::SenderBinder), 0, exportId});
    }
    return STATUS_OK;
}

bool Connection::unflattenLocked(wire::Frame& frame, AParcel* parcel, const char** why) {
    // The descriptors now belong to this function: each goes into the parcel in frame order, or is
    // closed at the end. A frame with objects needs the objects lock held exclusively, since
    // proxyForLocked() may change the map.
    std::vector<int> fds = frame.takeFds();
    size_t nextFd = 0;
    parcel->data = std::move(frame.data);
    bool ok = true;
    for (const wire::Object& object : frame.objects) {
        switch (static_cast<wire::ObjectType>(object.type)) {
            case wire::ObjectType::Fd:
                // A descriptor the kernel could not give us (at our limit) reads as none; the
                // transaction fails anyway (see handleTransaction).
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
                // Our own object has come back, so the parcel gets the object itself with a
                // reference of its own, and calls on it stay in this process.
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

bool Connection::send(Lane& lane, const wire::Header& header, const AParcel* parcel,
                      const std::vector<wire::Object>& objectList, const std::vector<int>& fds) {
    wire::Header h = header;
    h.magic = wire::kMagic;
    // The lengths are computed here from what is really sent, so callers leave them unset. A null
    // parcel gives a frame without data, as for a Release or a failed reply.
    h.dataSize = parcel != nullptr ? static_cast<uint32_t>(parcel->data.size()) : 0;
    h.objectCount = static_cast<uint32_t>(objectList.size());
    h.fdCount = static_cast<uint32_t>(fds.size());
    // A broken or stalled lane is shut down, so its reader, or the next, sees the end.
    return lane.send(h, parcel != nullptr ? parcel->data.data() : nullptr, objectList.data(),
                     fds.data());
}

std::shared_ptr<Lane> Connection::privateLane() {
    ThreadLanes* mine = ThreadLanes::mine();
    if (mine == nullptr) return nullptr;
    std::vector<ThreadLanes::Entry>& entries = mine->entries;
    for (auto it = entries.begin(); it != entries.end();) {
        std::shared_ptr<Lane> lane = it->lane.lock();
        // Entries of all connections are tidied on the way, not just this one's, so a thread that
        // talks to many short-lived peers does not pile up dead entries.
        if (lane == nullptr || lane->isShutDown()) {
            it = entries.erase(it);  // its connection ended
            continue;
        }
        if (it->connection == id) return lane;
        ++it;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // After three failed openings this connection stops trying and its calls stay on the
        // primary lane, which avoids waiting for an answer again on each call.
        if (!openLane || !haveToken || isGone() || laneFailures >= 3 ||
            privateLanes.size() >= kMaxPrivateLanes) {
            return nullptr;
        }
    }
    // Opened without holding lock: openPrivateLane() takes that lock itself to copy the token, and
    // then may wait for the peer's answer.
    std::shared_ptr<Lane> lane = openPrivateLane();
    std::lock_guard<std::mutex> guard(lock);
    if (lane == nullptr) {
        laneFailures++;
        return nullptr;
    }
    // The connection may have ended while the lane was being opened. die() has then already
    // emptied privateLanes, so a lane added now would not be shut down by it.
    if (isGone()) {
        lane->shutdown();
        return nullptr;
    }
    privateLanes.push_back(lane);
    entries.push_back(ThreadLanes::Entry{id, weak_from_this(), lane});
    return lane;
}

std::shared_ptr<Lane> Connection::openPrivateLane() {
    Token t;
    {
        std::lock_guard<std::mutex> guard(lock);
        t = token;
    }
    int fd = openLane();
    if (fd < 0) return nullptr;
    auto lane = std::make_shared<Lane>(fd, Lane::Kind::Private);
    wire::Header join = makeHeader(wire::Type::JoinLane);
    join.dataSize = wire::kTokenSize;
    // The join must be the lane's first frame: the token tells the service which connection this
    // new socket belongs to.
    if (!lane->send(join, t.data(), nullptr, nullptr)) return nullptr;
    // The service answers a lane it takes.
    struct pollfd pfd = {fd, POLLIN, 0};
    const int waitMs = static_cast<int>(wire::stallTimeout().count());
    // Waits a bounded time, so a peer that accepts the socket but does not take the lane cannot
    // block the caller for good. The frame is read only once there is something to read.
    if (poll(&pfd, 1, waitMs) <= 0) {
        BINDER_LOGW("a lane to pid %d was not answered; calls share the first", peerProcess);
        return nullptr;
    }
    wire::Frame frame;
    const char* why = nullptr;
    if (wire::readFrame(fd, &frame, &why, false) != wire::ReadResult::Ok ||
        frame.header.type != static_cast<uint32_t>(wire::Type::LaneAccepted)) {
        return nullptr;
    }
    return lane;
}

void Connection::forgetPrivateLaneLocked(const std::shared_ptr<Lane>& lane) {
    auto it = std::find(privateLanes.begin(), privateLanes.end(), lane);
    if (it != privateLanes.end()) privateLanes.erase(it);
}

void Connection::retireLane(const std::shared_ptr<Lane>& lane) {
    std::lock_guard<std::mutex> guard(lock);
    forgetPrivateLaneLocked(lane);
    // Shutting the lane down ends the service's read on it, and its thread there leaves through
    // laneClosed() without ending the connection.
    lane->shutdown();
}

binder_status_t Connection::transact(uint64_t target, transaction_code_t code, AParcel* inRaw,
                                     AParcel** out, binder_flags_t flags) {
    // transact() owns the input parcel from its first line, so every return below frees it and the
    // caller must not touch it again. *out is set only on the way to a reply.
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
        // The context holds a plain pointer to the lane. It is compared with the lanes the
        // connection still owns to get a shared_ptr, and one that has gone leaves lane null, so
        // the primary is used below.
        if (context.lane == primary.get()) {
            lane = primary;
        } else {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& l : privateLanes) {
                if (l.get() == context.lane) lane = l;
            }
        }
    } else if (!oneway && initiator) {
        // Only the initiating side opens private lanes. A call from the service that is not nested
        // in one of the peer's goes on the primary lane.
        lane = privateLane();
    }
    if (lane == nullptr) lane = primary;

    std::vector<wire::Object> objectList;
    std::vector<int> fds;
    // Done before the call is registered, so a parcel that is refused returns without having
    // touched the pending table.
    binder_status_t status = flatten(*in, &objectList, &fds);
    if (status != STATUS_OK) return status;
    PendingCall call;
    call.lane = lane;
    wire::Header header = makeHeader(wire::Type::Transaction);
    header.txid = nextTxid.fetch_add(1, std::memory_order_relaxed);
    header.nestedIn = nestedIn;
    header.target = target;
    header.code = code;
    // Only the oneway bit travels; other flags are dropped here, and the peer decides from this
    // bit whether to reply.
    header.flags = oneway ? FLAG_ONEWAY : 0;
    if (!oneway) {
        // die() sets dead before it takes this lock. Either the call is listed first and die()
        // fails it, or die() came first and the check below sees dead. The call is listed before
        // it is sent, since the reply may be read by another thread at once.
        std::lock_guard<std::mutex> guard(lane->state);
        // After die() has gone through this lane's calls, a new one would never be answered.
        if (dead.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
        lane->pending[header.txid] = &call;
        pendingCalls.fetch_add(1, std::memory_order_relaxed);
    }
    if (!send(*lane, header, in.get(), objectList, fds)) {
        if (!oneway) {
            std::lock_guard<std::mutex> guard(lane->state);
            // erase() returns 0 when die() on another thread has already removed and counted this
            // call; lowering pendingCalls again would make it wrong. The entry has to go before
            // return, as it points into this stack frame.
            if (lane->pending.erase(header.txid) > 0) pendingCalls.fetch_sub(1);
        }
        die();
        return STATUS_DEAD_OBJECT;
    }
    // The input, with its references and descriptors, is freed before the wait, which may last as
    // long as the peer's whole call.
    in.reset();
    if (oneway) {
        *out = new (std::nothrow) AParcel();
        return *out != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
    }
    return waitForReply(call, out);
}

binder_status_t Connection::waitForReply(PendingCall& call, AParcel** out) {
    Lane& lane = *call.lane;
    // The lock is held except while a nested call runs or a frame is read. Each time it is taken
    // back the loop starts over, because another thread may have added nested calls or finished
    // this one meanwhile.
    std::unique_lock<std::mutex> guard(lane.state);
    for (;;) {
        // Nested calls are looked at before done, so one queued ahead of the reply still runs on
        // this thread before the call returns.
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
            // Passing no runHere keeps unrelated transactions off this thread: it needs to get
            // back to its own reply, so they go to the pool. Only calls nested in a waiting one
            // are run by waiters.
            readOne(call.lane, nullptr, nullptr);
            guard.lock();
            // Gives the role up after each frame, even if the next turn takes it again, so that a
            // driver or another caller gets the chance to read when this call is finished.
            releaseRoleLocked(lane);
            continue;
        }
        // Another thread reads the lane. It wakes this one when the reply or a nested call
        // arrives, or when the reading role becomes free. A spurious wakeup is harmless because
        // the loop checks everything again.
        call.sleeping = true;
        lane.waitingReaders++;
        call.wake.wait(guard);
        lane.waitingReaders--;
        call.sleeping = false;
    }
    // A failed call leaves *out untouched, and any reply parcel that came with the error is
    // destroyed with the PendingCall.
    if (call.status != STATUS_OK) return call.status;
    call.reply->pos = 0;
    *out = call.reply.release();
    return STATUS_OK;
}

void Connection::releaseRoleLocked(Lane& lane) {
    lane.reading = false;
    // The caller holds the lane's state lock. One waiting caller and one driver are woken;
    // whichever gets the lock first sets reading, and the other finds it set and waits again.
    if (lane.waitingReaders > 0) {
        for (auto& entry : lane.pending) {
            if (entry.second->sleeping) {
                entry.second->wake.notify_one();
                break;  // one reader is enough; the next release wakes the next
            }
        }
    }
    if (lane.waitingOthers > 0) lane.roleFree.notify_one();
}

void Connection::execute(IncomingCall& incoming) {
    std::unique_ptr<AParcel> reply(new AParcel());
    binder_status_t status;
    {
        // The context covers just the dispatch. Outgoing calls made inside it find this
        // transaction and its lane through innermostOn(), and the calling identity is the peer's;
        // by the time the reply is sent it is gone.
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
    // An oversized reply turns into an error instead of being sent, so the caller gets an answer
    // and does not wait for one that could not arrive.
    if (status == STATUS_OK && overAnyLimit(*reply, "reply")) status = STATUS_FAILED_TRANSACTION;
    if (status == STATUS_OK && reply != nullptr) {
        if (isGone()) return;
        if (flatten(*reply, &objectList, &fds) != STATUS_OK) {
            // flatten() may have filled the lists before it failed. They are emptied because the
            // error reply goes out without a parcel, and its counts have to agree.
            objectList.clear();
            fds.clear();
            status = STATUS_FAILED_TRANSACTION;
        }
    }
    wire::Header header = makeHeader(wire::Type::Reply);
    header.txid = txid;
    // The status crosses as an unsigned number and handleReply() casts it back: STATUS_BAD_VALUE,
    // -22 on Linux, travels as 4294967274 and arrives as -22.
    header.code = static_cast<uint32_t>(status);
    if (!send(lane, header, status == STATUS_OK ? reply : nullptr, objectList, fds)) die();
}

Connection::ReadOutcome Connection::readOne(const std::shared_ptr<Lane>& lane,
                                            std::shared_ptr<IncomingCall>* runHere,
                                            std::shared_ptr<Connection>* joined) {
    wire::Frame frame;
    const char* why = nullptr;
    // The caller must hold the lane's reading role, so that one thread at a time takes frames off
    // the socket. It gives the role back afterwards, since readOne() itself does not.
    wire::ReadResult result = lane->read(&frame, &why, false);
    if (result == wire::ReadResult::WouldBlock) return ReadOutcome::WouldBlock;
    if (result == wire::ReadResult::Ok && handleFrame(lane, frame, &why, runHere, joined)) {
        return joined != nullptr && *joined != nullptr ? ReadOutcome::Joined : ReadOutcome::Handled;
    }
    // A client thread that ends closes its private lane, which is normal and ends that lane alone.
    // The same end on the primary lane, or seen by the initiating side, ends the whole connection.
    if (result == wire::ReadResult::Closed && !initiator && lane->isPrivate()) {
        laneClosed(lane);  // its client thread ended
        return ReadOutcome::Died;
    }
    // An orderly close, or an error on a connection that is already ending, is not logged; a
    // malformed or refused frame is.
    if (result != wire::ReadResult::Closed && !isGone()) {
        BINDER_LOGE("closing the connection to pid %d: %s", peerProcess,
                    why != nullptr ? why : "malformed frame");
    }
    die();
    return ReadOutcome::Died;
}

void Connection::drive(std::shared_ptr<Connection> self) {
    Connection& c = *self;
    Lane& lane = *c.primary;
    // Evaluated again after each wait, because a connection can die or be retired while a driver
    // sleeps on roleFree; die() wakes all of them for this reason.
    auto stop = [&c] { return c.isGone() || c.retired.load(std::memory_order_acquire); };
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lane.state);
            while (!stop() && lane.reading) {
                lane.waitingOthers++;
                lane.roleFree.wait(guard);
                lane.waitingOthers--;
            }
            if (stop()) return;
            lane.reading = true;
        }
        std::shared_ptr<IncomingCall> runHere;
        std::shared_ptr<Connection> joined;
        ReadOutcome outcome = c.readOne(c.primary, &runHere, &joined);
        if (outcome == ReadOutcome::Joined) {
            // This socket is now a private lane of another connection: serve it there, and let
            // this connection, which was only ever that socket, go.
            std::shared_ptr<Lane> joinedLane = c.primary;
            // Drops what may be the last reference, so c and lane must not be used from here on.
            // The lane was copied out first and keeps the socket open for its new connection.
            self.reset();
            joined->serveLane(std::move(joinedLane));
            return;
        }
        bool another;
        {
            std::lock_guard<std::mutex> guard(lane.state);
            // The role is given up before the call runs, so a nested reply or further calls on
            // this lane can be read by another thread during execute().
            c.releaseRoleLocked(lane);
            // Keep the lane read while this call runs.
            another = runHere != nullptr && lane.waitingOthers == 0;
        }
        if (outcome == ReadOutcome::Died) return;
        if (runHere == nullptr) continue;
        // Starts a further driver only if none was waiting for the role. With one already in line
        // the lane stays read, and no thread is added.
        if (another) c.startDriver();
        c.execute(*runHere);
        runHere.reset();
        // Matches the increment in handleTransaction(), which was made when it handed the call to
        // this driver. Queued calls do not count here.
        c.runningCalls.fetch_sub(1, std::memory_order_relaxed);
    }
}

void Connection::serveLane(std::shared_ptr<Lane> lane) {
    if (isGone()) return;
    wire::Header accepted = makeHeader(wire::Type::LaneAccepted);
    // The client waits for this answer before it uses the lane. If it cannot be sent, the lane is
    // dropped and the connection goes on with its others.
    if (!lane->send(accepted, nullptr, nullptr, nullptr)) {
        laneClosed(lane);
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lane->state);
            // A pool thread running a call from this lane may wait on it for a nested reply.
            while (!isGone() && !lane->isShutDown() && lane->reading) {
                lane->waitingOthers++;
                lane->roleFree.wait(guard);
                lane->waitingOthers--;
            }
            if (isGone() || lane->isShutDown()) return;
            lane->reading = true;
        }
        std::shared_ptr<IncomingCall> runHere;
        ReadOutcome outcome = readOne(lane, &runHere, nullptr);
        {
            std::lock_guard<std::mutex> guard(lane->state);
            releaseRoleLocked(*lane);
        }
        if (outcome == ReadOutcome::Died) return;
        // Runs the call on this lane's own thread, with no second reader started. The client
        // thread that owns the lane is waiting for this reply, and a call nested from here reads
        // the lane itself in waitForReply().
        if (runHere != nullptr) execute(*runHere);
    }
}

bool Connection::adoptLane(const std::shared_ptr<Lane>& lane, pid_t pid, uid_t uid) {
    std::lock_guard<std::mutex> guard(lock);
    // A token alone is not enough: the joining socket must also come from the same process and
    // user as this connection, and only the service side takes lanes.
    if (isGone() || initiator || pid != peerProcess || uid != peerUser) return false;
    lane->kind = Lane::Kind::Private;
    {
        // The join's reader hands the role over with the lane: the lane's thread takes it next.
        std::lock_guard<std::mutex> state(lane->state);
        lane->reading = false;
    }
    // Listed under lock after the isGone() check, so a connection that dies later finds the lane
    // and shuts it down.
    privateLanes.push_back(lane);
    return true;
}

void Connection::laneClosed(const std::shared_ptr<Lane>& lane) {
    bool inUse;
    {
        std::lock_guard<std::mutex> guard(lock);
        forgetPrivateLaneLocked(lane);
    }
    {
        std::lock_guard<std::mutex> state(lane->state);
        // Looked at under the lane's state lock, but acted on only after both locks are released,
        // because die() takes them itself.
        inUse = !lane->pending.empty();
    }
    lane->shutdown();
    // A lane that goes while one of our calls waits on it takes its peer with it.
    if (inUse) die();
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
    // Copies the token the client received in its welcome; it is the key under which start()
    // listed the connection that this socket wants to join.
    std::memcpy(t.data(), frame.data.data(), t.size());
    std::shared_ptr<Connection> target;
    {
        std::lock_guard<std::mutex> guard(tokensLock());
        auto it = tokens().find(t);
        if (it != tokens().end()) target = it->second.lock();
    }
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
        // Tells die() to leave the socket alone and any other driver of this connection to stop,
        // since the socket now belongs to the joined connection.
        retired.store(true, std::memory_order_release);
        own = token;
    }
    {
        std::unique_lock<std::shared_mutex> guard(objects);
        // Once emptied, the export tables make a later die() on this connection release nothing a
        // second time.
        exported = takeExportsLocked();
    }
    {
        std::lock_guard<std::mutex> guard(tokensLock());
        tokens().erase(own);
    }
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
    {
        // Most transactions carry no objects and only look their target up. On a return from
        // here the locks, declared after incoming, go before its references do.
        std::shared_lock<std::shared_mutex> shared(objects, std::defer_lock);
        std::unique_lock<std::shared_mutex> exclusive(objects, std::defer_lock);
        if (frame.objects.empty()) {
            shared.lock();
        } else {
            exclusive.lock();
        }
        auto it = exportsById.find(h.target);
        if (it == exportsById.end()) {
            *why = "a transaction for an object we never sent";
            return false;
        }
        // Taken while the objects lock is held. Without it, a Release read on another lane could
        // drop the last reference between this lookup and the dispatch.
        it->second.binder->incStrong();
        incoming->target = it->second.binder;
        if (!unflattenLocked(frame, incoming->data.get(), why)) return false;
    }
    const char* refusal = nullptr;
    if (frame.fdsLost) {
        // As a device's driver fails a transaction whose descriptors it cannot install.
        refusal = "we could not take its descriptors (at our descriptor limit)";
    } else if (!TransactionBudget::process().charge(*incoming->data)) {
        refusal = "no room in our transaction buffer";
    } else if (h.nestedIn != 0) {
        std::lock_guard<std::mutex> guard(lane->state);
        // If the named call is no longer waiting, the transaction is not refused: it goes on below
        // as an ordinary one.
        auto call = lane->pending.find(h.nestedIn);
        if (call != lane->pending.end()) {
            // Queued under the lane's state lock, which waitForReply() holds when it looks at the
            // queue. The waiting thread runs it, so a peer calling back into code that holds this
            // thread's locks meets the same thread again.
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
        // fetch_add returns the earlier value: with maxThreads() at 4 and 3 calls running, it
        // gives 3 and this one runs here as the fourth. The next gets 4, takes its increment back
        // and is queued.
        if (runningCalls.fetch_add(1, std::memory_order_relaxed) < pool.maxThreads()) {
            *runHere = std::move(incoming);
            return true;
        }
        runningCalls.fetch_sub(1, std::memory_order_relaxed);
    }
    // The same pattern bounds the queue: the earlier value decides, and a refused call takes its
    // own increment back. The test comes after the refusal check, so calls refused before are not
    // counted.
    if (refusal == nullptr && queuedCalls.fetch_add(1) >= kMaxQueuedCalls) {
        queuedCalls.fetch_sub(1);
        refusal = "too many calls wait for a thread";
    }
    if (refusal != nullptr) {
        BINDER_LOGE("refusing transaction %u from pid %d: %s", h.code, peerProcess, refusal);
        incoming.reset();  // its parcel and references go before the answer
        // A refusal fails just this call and the connection stays up. A oneway sender expects no
        // answer, so it gets none.
        if (!oneway) sendReply(*lane, h.txid, STATUS_FAILED_TRANSACTION, nullptr);
        return true;
    }
    std::shared_ptr<Connection> self = shared_from_this();
    // The task holds the connection and the call, so both outlive this frame and the lane's
    // reader. The call stops counting as queued before it runs, not when it ends.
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
        // Checked before the objects are unpacked, so a reply nobody asked for creates no proxies
        // and ends the connection.
        if (lane->pending.find(txid) == lane->pending.end()) {
            *why = "a reply to no call of ours";
            return false;
        }
    }
    // Declared before the lock below, so a reply left over is destroyed without it.
    auto reply = std::make_unique<AParcel>();
    if (!frame.objects.empty()) {
        std::unique_lock<std::shared_mutex> guard(objects);
        if (!unflattenLocked(frame, reply.get(), why)) return false;
    } else {
        reply->data = std::move(frame.data);
    }
    const bool lost = frame.fdsLost;
    const bool fits = !lost && TransactionBudget::process().charge(*reply);
    if (lost) BINDER_LOGE("a reply from pid %d carried descriptors we could not take", peerProcess);
    std::lock_guard<std::mutex> state(lane->state);
    // Looked up again because the state lock was free while the reply was unpacked, and die() may
    // have failed the call in between. The caller may have returned by then, so an earlier pointer
    // to its PendingCall could not be kept.
    auto it = lane->pending.find(txid);
    if (it == lane->pending.end()) return true;  // the connection died meanwhile
    PendingCall* call = it->second;
    lane->pending.erase(it);
    pendingCalls.fetch_sub(1, std::memory_order_relaxed);
    if (fits) {
        call->status = static_cast<binder_status_t>(frame.header.code);
        call->reply = std::move(reply);
    } else {
        // A reply that does not fit fails the call without a parcel; the unused one is destroyed
        // at the end of this function, after the state lock is released.
        call->status = STATUS_FAILED_TRANSACTION;
    }
    call->done = true;
    // Notified with the state lock still held: the PendingCall is on the caller's stack and may be
    // gone as soon as the caller can take the lock and see done.
    if (call->sleeping) call->wake.notify_one();
    return true;
}

bool Connection::handleRelease(const wire::Header& header, const char** why) {
    LocalBinder* released = nullptr;
    {
        std::lock_guard<std::mutex> outer(lock);
        std::unique_lock<std::shared_mutex> guard(objects);
        auto it = exportsById.find(header.target);
        // code holds the number of receipts given back. More than were sent means the two sides no
        // longer agree, and the connection is closed.
        if (it == exportsById.end() || it->second.count < header.code) {
            *why = "a release of references we never sent";
            return false;
        }
        // Subtracting instead of erasing covers an object that is sent again while its release is
        // under way: with count 3 and a release of 2, one sending is still on its way and the
        // export stays valid for it.
        it->second.count -= header.code;
        if (it->second.count == 0) {
            released = it->second.binder;
            exportIds.erase(released);
            exportsById.erase(it);
            closeIfUnusedLocked();
        }
    }
    if (released != nullptr) releaseLater(released);
    return true;
}

void Connection::die() {
    std::vector<LocalBinder*> exported;
    std::vector<ProxyBinder*> live;
    std::vector<std::shared_ptr<IncomingCall>> discarded;
    std::vector<std::shared_ptr<Lane>> lanes;
    bool unregister;
    Token registered;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Any number of threads may call die(), as several can meet the broken socket at once. The
        // check and the store are both under lock, so one of them does the work and the rest
        // return.
        if (dead.load(std::memory_order_acquire)) return;
        dead.store(true, std::memory_order_release);
        unregister = !initiator && haveToken;
        // Copied under lock, so the token can be looked up further down under tokensLock() without
        // holding both locks.
        registered = token;
        // A retired connection's socket lives on as another connection's lane.
        if (!retired.load(std::memory_order_acquire)) {
            shutdownLanesLocked();
            lanes.push_back(primary);
        }
        lanes.insert(lanes.end(), privateLanes.begin(), privateLanes.end());
        privateLanes.clear();  // closed once nothing else holds them
        {
            std::unique_lock<std::shared_mutex> objectsGuard(objects);
            exported = takeExportsLocked();
            for (auto& entry : proxies) {
                entry.second->markConnectionDead();
                // A proxy whose count has already reached zero is marked dead but not notified.
                // For the others this reference keeps the proxy alive until binderDied() below has
                // run.
                if (entry.second->tryIncStrong()) live.push_back(entry.second);
            }
        }
    }
    // Every call waiting on a lane fails; a call that registers later sees dead and fails.
    for (const auto& lane : lanes) {
        std::lock_guard<std::mutex> state(lane->state);
        for (auto& entry : lane->pending) {
            PendingCall* call = entry.second;
            // Nested calls that no thread has started are moved out, not destroyed here: their
            // destructors may drop the last reference to a target, which must not happen under the
            // lane's state lock.
            for (auto& incoming : call->nested) discarded.push_back(std::move(incoming));
            call->nested.clear();
            call->status = STATUS_DEAD_OBJECT;
            call->done = true;
            // Waiters see done and return STATUS_DEAD_OBJECT. The notification comes before the
            // lock is released, while the PendingCall on the caller's stack is sure to exist.
            call->wake.notify_all();
            pendingCalls.fetch_sub(1, std::memory_order_relaxed);
        }
        lane->pending.clear();
        // Drivers and lane threads waiting for the role wake here, find the connection gone and
        // end.
        lane->roleFree.notify_all();
    }
    lanes.clear();
    if (unregister) {
        std::lock_guard<std::mutex> guard(tokensLock());
        auto it = tokens().find(registered);
        if (it != tokens().end()) {
            std::shared_ptr<Connection> owner = it->second.lock();
            // Removes the entry if it is this connection's own or has expired; an entry of another
            // living connection is left in place.
            if (owner == nullptr || owner.get() == this) tokens().erase(it);
        }
    }
    // Runs with no lock held, since recipients may call back into binder code. All are told before
    // the first reference is dropped in the next loop.
    for (ProxyBinder* proxy : live) DeathRecipient::binderDied(proxy);
    for (ProxyBinder* proxy : live) proxy->decStrong();
    discarded.clear();
    releaseLater(exported);
}

std::vector<LocalBinder*> Connection::takeExportsLocked() {
    std::vector<LocalBinder*> taken;
    taken.reserve(exportsById.size());
    // Each entry's one strong reference passes to the caller, whatever its count. The caller holds
    // objects, and hands the list to releaseLater() after letting go of the lock.
    for (auto& entry : exportsById) taken.push_back(entry.second.binder);
    exportsById.clear();
    exportIds.clear();
    return taken;
}
