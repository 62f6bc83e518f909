// Connections to peer processes: their lanes, the threads that read them, and how they end.
// What the frames on them say is in ConnectionProtocol.cpp; the objects they carry are the
// ObjectTable's.
#include "session/Connection.h"

#include <poll.h>

#include <algorithm>

#include "Log.h"
#include "objects/DeathRecipient.h"
#include "objects/LocalBinder.h"
#include "objects/ProxyBinder.h"
#include "process/Reaper.h"
#include "process/Threads.h"
#include "session/IncomingCall.h"
#include "session/LaneTokens.h"
#include "session/PendingCall.h"
#include "session/ThreadLanes.h"

namespace {

// Counts up from 1 and takes no number back, so an id outlives its connection without ever meaning
// another one. A thread's lane list is matched by id, so an entry left by an ended connection
// can't match a new one that happens to get the same address.
std::atomic<uint64_t> gNextConnectionId{1};

}  // namespace

// The caller's strong reference passes to the posted closure, which holds only the raw pointer.
// The caller must not use binder afterwards unless it holds another reference.
void Connection::releaseLater(LocalBinder* binder) {
    Reaper::instance().post([binder] { binder->decStrong(); });
}

void Connection::releaseLater(const std::vector<LocalBinder*>& binders) {
    for (LocalBinder* binder : binders) releaseLater(binder);
}

// The order matters: the root is exported before a reader exists, and a service issues and stores
// its token before the welcome goes out, because the client may name that token as soon as it
// reads it. A client given no token, or one equal to a default Token, keeps haveToken false, so
// privateLane() returns null and its calls share the primary.
std::shared_ptr<Connection> Connection::start(int fd, bool initiator, LocalBinder* root,
                                              LaneOpener openLane, const Token* laneToken) {
    std::shared_ptr<Connection> conn(new Connection(fd, initiator, std::move(openLane)));
    if (root != nullptr) conn->objects.exportRoot(root);
    const Token none{};
    if (initiator) {
        std::lock_guard<std::mutex> guard(conn->lock);
        conn->haveToken = laneToken != nullptr && *laneToken != none;
        if (conn->haveToken) conn->token = *laneToken;
    } else {
        // The token a client names to open lanes to this connection, in its welcome.
        const Token t = LaneTokens::issue(conn);
        {
            std::lock_guard<std::mutex> guard(conn->lock);
            conn->token = t;
            conn->haveToken = true;
        }
        if (!handshake::sendHello(fd, handshake::Answer::Welcome, t.data())) {
            // haveToken is already set here, so die() also withdraws the token just issued and
            // releases the exported root.
            conn->die();
            return nullptr;
        }
    }
    if (!conn->startDriver()) {
        conn->die();
        return nullptr;
    }
    return conn;
}

// The peer's pid and uid are read once, from the socket; adoptLane() later compares a joining
// socket's with them.
Connection::Connection(int fd, bool initiator, LaneOpener openLane)
    : initiator(initiator),
      id(gNextConnectionId.fetch_add(1)),
      primary(std::make_shared<Lane>(fd, Lane::Kind::Primary)),
      openLane(std::move(openLane)) {
    handshake::peerProcess(fd, &peerProcess, &peerUser);
}

Connection::~Connection() = default;

// Each driver thread owns a reference, so the connection outlives its readers. shared_from_this()
// needs an existing shared_ptr, so this can't be called from the constructor. The lambda is
// mutable so that it can move its reference into drive(); a copy left behind would defeat the
// reset there.
bool Connection::startDriver() {
    std::shared_ptr<Connection> self = shared_from_this();
    return startThread("a connection reader", [self]() mutable { drive(std::move(self)); });
}

bool Connection::isDead() {
    return isGone();
}

void Connection::shutdownLanesLocked() {
    primary->shutdown();
    for (const auto& lane : privateLanes) lane->shutdown();
}

// Sets closing and not dead: die() tests only dead, so it can still run its cleanup once a reader
// sees the socket end, while isGone() already turns new work away. A call still waiting for its
// reply keeps the connection open.
void Connection::closeIfUnusedLocked() {
    if (!initiator || isGone() || pendingCalls.load() != 0) return;
    closing.store(true, std::memory_order_release);
    shutdownLanesLocked();
}

// Searches the thread's own list first, dropping entries whose lane is gone, and opens a lane only
// if none matches this id. Null is not an error: the caller uses the primary. Once laneFailures
// has reached three, no further lane is tried.
std::shared_ptr<Lane> Connection::privateLane() {
    ThreadLanes* mine = ThreadLanes::ofThisThread();
    if (mine == nullptr) return nullptr;
    std::vector<ThreadLanes::Entry>& entries = mine->entries;
    for (auto it = entries.begin(); it != entries.end();) {
        std::shared_ptr<Lane> lane = it->lane.lock();
        if (lane == nullptr || lane->isShutDown()) {
            it = entries.erase(it);  // its connection ended
            continue;
        }
        if (it->connection == id) return lane;
        ++it;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!openLane || !haveToken || isGone() || laneFailures >= 3 ||
            privateLanes.size() >= kMaxPrivateLanes) {
            return nullptr;
        }
    }
    // Opened without lock held, since it connects and then waits for the peer's answer; other
    // threads can use the connection meanwhile.
    std::shared_ptr<Lane> lane = openPrivateLane();
    std::lock_guard<std::mutex> guard(lock);
    if (lane == nullptr) {
        laneFailures++;
        return nullptr;
    }
    // The connection may have ended while lock was free. die() has then already emptied
    // privateLanes, so a lane added now would not be shut down by it.
    if (isGone()) {
        lane->shutdown();
        return nullptr;
    }
    privateLanes.push_back(lane);
    entries.push_back(ThreadLanes::Entry{id, weak_from_this(), lane});
    return lane;
}

// No other thread knows this lane yet, so the answer is read straight from fd without taking the
// reader role. Every null return counts as one failure in privateLane().
std::shared_ptr<Lane> Connection::openPrivateLane() {
    Token t;
    {
        std::lock_guard<std::mutex> guard(lock);
        t = token;
    }
    int fd = openLane();
    if (fd < 0) return nullptr;
    auto lane = std::make_shared<Lane>(fd, Lane::Kind::Private);
    wire::Header join = wire::makeHeader(wire::Type::JoinLane);
    join.dataSize = wire::kTokenSize;
    if (!lane->send(join, t.data(), nullptr, nullptr)) return nullptr;
    // The service answers a lane it takes.
    struct pollfd pfd = {fd, POLLIN, 0};
    const int waitMs = static_cast<int>(wire::stallTimeout().count());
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

// A lane that is not in the list is fine: die() may have cleared it first.
void Connection::forgetPrivateLaneLocked(const std::shared_ptr<Lane>& lane) {
    auto it = std::find(privateLanes.begin(), privateLanes.end(), lane);
    if (it != privateLanes.end()) privateLanes.erase(it);
}

void Connection::retireLane(const std::shared_ptr<Lane>& lane) {
    std::lock_guard<std::mutex> guard(lock);
    forgetPrivateLaneLocked(lane);
    lane->shutdown();
}

// Turns the result of one read into what the reader does next. Died means this reader must stop,
// not always that the connection is dead: a service's private lane that closes ends alone through
// laneClosed(). A frame that handleFrame() rejects ends the whole connection, as does a close of
// the primary. An expected end, by close or after isGone(), is not logged.
Connection::ReadOutcome Connection::readOne(const std::shared_ptr<Lane>& lane,
                                            std::shared_ptr<IncomingCall>* runHere,
                                            std::shared_ptr<Connection>* joined) {
    wire::Frame frame;
    const char* why = nullptr;
    wire::ReadResult result = lane->read(&frame, &why, false);
    if (result == wire::ReadResult::WouldBlock) return ReadOutcome::WouldBlock;
    if (result == wire::ReadResult::Ok && handleFrame(lane, frame, &why, runHere, joined)) {
        return joined != nullptr && *joined != nullptr ? ReadOutcome::Joined : ReadOutcome::Handled;
    }
    if (result == wire::ReadResult::Closed && !initiator && lane->isPrivate()) {
        laneClosed(lane);  // its client thread ended
        return ReadOutcome::Died;
    }
    if (result != wire::ReadResult::Closed && !isGone()) {
        BINDER_LOGE("closing the connection to pid %d: %s", peerProcess,
                    why != nullptr ? why : "malformed frame");
    }
    die();
    return ReadOutcome::Died;
}

// Each turn takes the reader role, reads one frame, gives the role up and only then runs a call.
// For example, driver A reads a call while waitingOthers is 0: it starts driver B, which reads on
// while A executes; A then comes back and waits for the role.
void Connection::drive(std::shared_ptr<Connection> self) {
    Connection& c = *self;
    Lane& lane = *c.primary;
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
            // c and lane may dangle from here on, which is why the lane was copied out first.
            self.reset();
            joined->serveLane(std::move(joinedLane));
            return;
        }
        bool another;
        {
            std::lock_guard<std::mutex> guard(lane.state);
            lane.releaseRoleLocked();
            // Keep the lane read while this call runs.
            another = runHere != nullptr && lane.waitingOthers == 0;
        }
        if (outcome == ReadOutcome::Died) return;
        if (runHere == nullptr) continue;
        if (another) c.startDriver();
        c.execute(*runHere);
        runHere.reset();
        c.runningCalls.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The acceptance goes out before any read because the client's openPrivateLane() blocks until it
// arrives.
void Connection::serveLane(std::shared_ptr<Lane> lane) {
    if (isGone()) return;
    wire::Header accepted = wire::makeHeader(wire::Type::LaneAccepted);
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
            // The role is given up before the call runs, so a nested call made by it can read its
            // own reply from this lane.
            lane->releaseRoleLocked();
        }
        if (outcome == ReadOutcome::Died) return;
        if (runHere != nullptr) execute(*runHere);
    }
}

// Knowing the token is not enough: the joining socket must come from the same process and user as
// the primary. A join from pid 900 is refused if the connection belongs to pid 812.
bool Connection::adoptLane(const std::shared_ptr<Lane>& lane, pid_t pid, uid_t uid) {
    std::lock_guard<std::mutex> guard(lock);
    if (isGone() || initiator || pid != peerProcess || uid != peerUser) return false;
    lane->kind = Lane::Kind::Private;
    {
        // The join's reader hands the role over with the lane: the lane's thread takes it next.
        std::lock_guard<std::mutex> state(lane->state);
        lane->reading = false;
    }
    privateLanes.push_back(lane);
    return true;
}

// Both locks are released before die(), which takes lock first and then each lane's state; calling
// it with state held would reverse that order.
void Connection::laneClosed(const std::shared_ptr<Lane>& lane) {
    bool inUse;
    {
        std::lock_guard<std::mutex> guard(lock);
        forgetPrivateLaneLocked(lane);
    }
    {
        std::lock_guard<std::mutex> state(lane->state);
        inUse = !lane->pending.empty();
    }
    lane->shutdown();
    // A lane that goes while one of our calls waits on it takes its peer with it.
    if (inUse) die();
}

// Runs its body once, whichever thread comes first. Under lock it marks the connection dead and
// collects what must go; references are dropped only after the locks are released.
void Connection::die() {
    std::vector<LocalBinder*> exported;
    std::vector<ProxyBinder*> live;
    std::vector<std::shared_ptr<IncomingCall>> discarded;
    std::vector<std::shared_ptr<Lane>> lanes;
    bool unregister;
    Token registered;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dead.load(std::memory_order_acquire)) return;
        dead.store(true, std::memory_order_release);
        // Only a service side issued its token; a client's copy names an entry in the peer.
        unregister = !initiator && haveToken;
        registered = token;
        // A retired connection's socket lives on as another connection's lane.
        if (!retired.load(std::memory_order_acquire)) {
            shutdownLanesLocked();
            lanes.push_back(primary);
        }
        lanes.insert(lanes.end(), privateLanes.begin(), privateLanes.end());
        privateLanes.clear();  // closed once nothing else holds them
        objects.connectionDied(&exported, &live);
    }
    // Every call waiting on a lane fails; a call that registers later sees dead and fails.
    for (const auto& lane : lanes) {
        std::lock_guard<std::mutex> state(lane->state);
        for (auto& entry : lane->pending) {
            PendingCall* call = entry.second;
            // Moved out instead of destroyed here, because destroying a call may drop object
            // references and state is held.
            for (auto& incoming : call->nested) discarded.push_back(std::move(incoming));
            call->nested.clear();
            call->status = STATUS_DEAD_OBJECT;
            call->done = true;
            call->wake.notify_all();
            pendingCalls.fetch_sub(1, std::memory_order_relaxed);
        }
        lane->pending.clear();
        lane->roleFree.notify_all();
    }
    lanes.clear();
    if (unregister) LaneTokens::withdraw(registered, this);
    // All recipients are told before any reference is dropped, so each proxy in live still exists
    // when its turn comes. The last decStrong() can reach proxyGone(), which takes lock.
    for (ProxyBinder* proxy : live) DeathRecipient::binderDied(proxy);
    for (ProxyBinder* proxy : live) proxy->decStrong();
    discarded.clear();
    releaseLater(exported);
}
