// Everything between this process and one peer process: outgoing calls and their replies,
// incoming calls, the local objects exported to the peer and the proxies for the peer's
// objects, over one or more lanes (sockets, see Lane.h). Connection.cpp has the session (lanes,
// the threads that read them, death), ConnectionProtocol.cpp what the frames say, and the
// ObjectTable the objects.
//
// Locks, in the order they are taken: a thread that holds one takes only locks further down.
// 1. Outside the connection: a proxy's descriptorLock (objects/ProxyBinder.h;
//    AIBinder_associateClass asks the remote while holding it) and the service manager's lock
//    (registry/ServiceManager.h; a proxy's last reference may go under it, and proxyGone takes
//    lock).
// 2. lock (below): the connection's lanes and its own state.
// 3. The object table's lock (session/ObjectTable.h), or a lane's state (session/Lane.h); never
//    both at once.
// 4. Held alone: a lane's writeLock (session/Lane.h, for one frame), the lane tokens' lock
//    (session/LaneTokens.cpp), and the locks of the thread pool (process/ThreadPool.h), the
//    reaper (process/Reaper.h) and the death recipients (objects/DeathRecipient.cpp). The
//    transaction budget (parcel/TransactionBudget.h) has no lock: its count is an atomic.
// No reference to an object is dropped while a lock of 2 or 3 is held: the last one may destroy
// a local object or end a proxy, which comes back here (proxyGone takes lock).
//
// Reading. Each lane is read by one thread at a time, the holder of its reader role:
// - a caller waiting for its reply reads the lane its call went out on (on a private lane that
//   is always the caller itself, so its reply reaches it with no hand-off);
// - the service's thread for a private lane reads it and runs the call it reads;
// - the primary lane's "driver" threads read it while nobody waits on it; a driver runs a call
//   it reads itself, once another driver (started if needed, up to the pool's maximum) holds
//   the role; past that maximum, calls queue to the binder thread pool.
// The reader hands replies to their callers and nested calls to the thread that waits for the
// transaction they are nested in (which then runs them, as on a device). Before the pool is
// started (or joined) calls only queue. When a lane's socket fails or closes, the peer is dead
// (every proxy on the connection dies, every call in flight fails with STATUS_DEAD_OBJECT),
// except for a service's private lane, which a client closes when its thread ends.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "session/Lane.h"
#include "session/LaneTokens.h"
#include "session/ObjectTable.h"
#include "wire/Handshake.h"
#include "wire/Wire.h"

class LocalBinder;
class ProxyBinder;
struct IncomingCall;
struct PendingCall;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // Private lanes a client opens to one service at most; further threads share the primary.
    static constexpr size_t kMaxPrivateLanes = 16;
    // Calls received and waiting for a thread, per connection; past that they fail.
    static constexpr size_t kMaxQueuedCalls = 1024;

    // A new socket to the same service, past its hello, or -1 (client side).
    using LaneOpener = std::function<int()>;
    using Token = LaneTokens::Token;

    // Takes ownership of a connected socket and starts its reader. An initiating (client) side
    // closes the connection once nothing on it is used any more, and opens private lanes
    // through openLane if given. A service side passes the root object that the client's first
    // proxy refers to; it is exported before any frame is read. Null (socket closed, logged)
    // if no reader thread can be started.
    //
    // A service side sends the client its hello, with the token that names this connection
    // when the client opens more lanes; a client side passes the token its hello carried.
    static std::shared_ptr<Connection> start(int fd, bool initiator, LocalBinder* root,
                                             LaneOpener openLane = nullptr,
                                             const Token* laneToken = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Client side: the proxy for the service's root object (a strong reference).
    ProxyBinder* rootProxy();

    // Calls the peer's object target. Consumes in; on STATUS_OK *out is a new parcel.
    binder_status_t transact(uint64_t target, transaction_code_t code, AParcel* in, AParcel** out,
                             binder_flags_t flags);

    // The last strong reference of proxy went: forget it and give the peer its references back.
    void proxyGone(ProxyBinder* proxy);

    bool isDead();

    // A private lane of the calling thread's ended with the thread. Client side.
    void retireLane(const std::shared_ptr<Lane>& lane);

  private:
    enum class ReadOutcome { Handled, WouldBlock, Died, Joined };

    Connection(int fd, bool initiator, LaneOpener openLane);

    // Primary lane drivers.
    bool startDriver();
    static void drive(std::shared_ptr<Connection> self);
    // The service's thread for a private lane.
    void serveLane(std::shared_ptr<Lane> lane);

    // Reads and handles one frame from lane; the caller holds its reader role. A driver passes
    // runHere for a call it should run itself; *joined receives the connection a JoinLane frame
    // moved the lane to.
    ReadOutcome readOne(const std::shared_ptr<Lane>& lane, std::shared_ptr<IncomingCall>* runHere,
                        std::shared_ptr<Connection>* joined);
    bool handleFrame(const std::shared_ptr<Lane>& lane, wire::Frame& frame, const char** why,
                     std::shared_ptr<IncomingCall>* runHere, std::shared_ptr<Connection>* joined);
    bool handleTransaction(const std::shared_ptr<Lane>& lane, wire::Frame& frame, const char** why,
                           std::shared_ptr<IncomingCall>* runHere);
    bool handleReply(const std::shared_ptr<Lane>& lane, wire::Frame& frame, const char** why);
    bool handleRelease(const wire::Header& header, const char** why);
    bool handleJoin(const std::shared_ptr<Lane>& lane, wire::Frame& frame, const char** why,
                    std::shared_ptr<Connection>* joined);
    void execute(IncomingCall& incoming);
    void sendReply(Lane& lane, uint64_t txid, binder_status_t status, AParcel* reply);
    bool send(Lane& lane, const wire::Header& header, const AParcel* parcel,
              const std::vector<wire::Object>& objects, const std::vector<int>& fds);
    binder_status_t waitForReply(PendingCall& call, AParcel** out);
    // The calling thread's private lane, opened on first use; null: use the primary.
    std::shared_ptr<Lane> privateLane();
    std::shared_ptr<Lane> openPrivateLane();
    // This (service side) connection's socket becomes a private lane of this connection.
    bool adoptLane(const std::shared_ptr<Lane>& lane, pid_t pid, uid_t uid);
    // A service's private lane ended (its client thread is gone).
    void laneClosed(const std::shared_ptr<Lane>& lane);
    // Drops lane from privateLanes. REQUIRES: lock held.
    void forgetPrivateLaneLocked(const std::shared_ptr<Lane>& lane);
    // Closes a client side that nothing uses any more, once its object table was found empty.
    // REQUIRES: lock held, and held when the table was last seen empty.
    void closeIfUnusedLocked();
    // REQUIRES: lock held.
    void shutdownLanesLocked();
    void die();
    // Drops references to local objects on the reaper's thread, never under a lock of ours:
    // the last one may destroy the object.
    static void releaseLater(LocalBinder* binder);
    static void releaseLater(const std::vector<LocalBinder*>& binders);
    bool isGone() const {
        return dead.load(std::memory_order_acquire) || closing.load(std::memory_order_acquire);
    }

    const bool initiator;
    const uint64_t id;  // unique in this process
    uid_t peerUser = 0;
    pid_t peerProcess = 0;
    const std::shared_ptr<Lane> primary;
    const LaneOpener openLane;

    std::mutex lock;                                  // the lanes and the connection's own state
    std::atomic<bool> dead{false};                    // written under lock
    std::atomic<bool> closing{false};                 // written under lock
    std::atomic<bool> retired{false};                 // the socket became another connection's lane
    std::vector<std::shared_ptr<Lane>> privateLanes;  // guarded by lock
    bool haveToken = false;                           // guarded by lock
    Token token{};                                    // guarded by lock
    uint32_t laneFailures = 0;                        // guarded by lock
    uint64_t framesOnPrimary = 0;                     // guarded by lock
    std::atomic<uint32_t> runningCalls{0};            // calls the primary lane's drivers run now
    std::atomic<size_t> queuedCalls{0};               // calls posted to the pool and not begun
    std::atomic<uint64_t> nextTxid{1};
    std::atomic<size_t> pendingCalls{0};  // calls of ours waiting for a reply, on any lane

    ObjectTable objects{*this};  // exports and proxies, under a lock of its own
};
