// One stream socket to a peer process and everything that travels over it: outgoing calls and
// their replies, incoming calls, the local objects exported to the peer and the proxies for the
// peer's objects.
//
// Frames are taken off the socket by one reader at a time (leader/follower), which holds the
// reading role: either a caller waiting for its reply (so a reply usually reaches its caller
// without a hand-off between threads), or one of the connection's own "driver" threads, which
// watch the socket while nobody else reads. The reader hands replies to their callers and
// nested calls to the thread waiting on the transaction they are nested in. A plain incoming
// call is run by the driver that read it, once it has passed the reading role on (starting
// another driver if none is idle); once the connection runs as many calls as the pool's
// maximum, further ones queue to the binder thread pool, as do calls a waiting caller reads.
// Before the pool is started (or joined) calls only queue, as on a device. When the socket fails or
// closes, the peer is dead: every proxy on the connection dies and every call in flight fails with
// STATUS_DEAD_OBJECT.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Wire.h"

class LocalBinder;
class ProxyBinder;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // The id under which a service's root object is known on every connection to it.
    static constexpr uint64_t kRootId = 1;

    // Takes ownership of a connected socket and starts its reader. An initiating side closes
    // the connection once nothing on it is used any more. A service side passes the root
    // object that the client's first proxy refers to; it is exported before any frame is read.
    static std::shared_ptr<Connection> start(int fd, bool initiator, LocalBinder* root);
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
    pid_t peerPid() const {
        return peerProcess;
    }

  private:
    struct Incoming;
    struct PendingCall;
    struct Export {
        LocalBinder* binder;  // one strong reference while exported
        uint64_t count;       // references sent to the peer and not yet released
    };

    Connection(int fd, bool initiator);
    enum class ReadOutcome { Handled, WouldBlock, Died };

    void drive();
    void startDriverLocked();
    // Reads and handles one frame; the caller holds the reading role. A driver passes runHere
    // for a call it should run itself.
    ReadOutcome readOne(bool nonBlocking, std::shared_ptr<Incoming>* runHere);
    // Gives up the reading role and wakes whoever may take it. REQUIRES: lock held.
    void releaseRoleLocked();
    bool handleFrame(wire::Frame& frame, const char** why, std::shared_ptr<Incoming>* runHere);
    bool handleTransaction(wire::Frame& frame, const char** why, std::shared_ptr<Incoming>* runHere);
    bool handleReply(wire::Frame& frame, const char** why);
    bool handleRelease(const wire::Header& header, const char** why);
    // Builds a parcel from a received frame, resolving its objects. REQUIRES: lock held.
    bool unflattenLocked(wire::Frame& frame, AParcel* parcel, const char** why);
    // Lists parcel's objects for the wire, exporting local objects. REQUIRES: lock held.
    binder_status_t flattenLocked(const AParcel& parcel, std::vector<wire::Object>* objects,
                                  std::vector<int>* fds);
    // REQUIRES: lock held.
    ProxyBinder* proxyForLocked(uint64_t id);
    void execute(Incoming& incoming);
    void sendReply(uint64_t txid, binder_status_t status, AParcel* reply);
    bool send(const wire::Header& header, const AParcel* parcel,
              const std::vector<wire::Object>& objects, const std::vector<int>& fds);
    binder_status_t waitForReply(PendingCall& call, AParcel** out);
    // REQUIRES: lock held.
    void closeIfUnusedLocked();
    void die();

    const int fd;
    const bool initiator;
    uid_t peerUser = 0;
    pid_t peerProcess = 0;

    std::mutex writeLock;  // held for a whole frame

    std::mutex lock;
    bool dead = false;                    // guarded by lock
    bool closing = false;                 // guarded by lock
    bool reading = false;                 // someone holds the reading role; guarded by lock
    std::atomic<bool> readingNow{false};  // mirrors reading, for watching without the lock
    bool polling = false;                 // a driver watches the socket; guarded by lock
    std::atomic<bool> pollingNow{false};  // mirrors polling, for watching without the lock
    uint32_t spinningDrivers = 0;  // idle drivers watching for the role to free; guarded by lock
    uint32_t idleDrivers = 0;      // drivers waiting for the reading role; guarded by lock
    uint32_t runningCalls = 0;     // calls drivers run now; guarded by lock
    std::condition_variable readerWanted;
    uint64_t nextTxid = 1;                                    // guarded by lock
    uint64_t nextExportId = kRootId + 1;                      // guarded by lock
    std::unordered_map<uint64_t, PendingCall*> pending;       // guarded by lock
    std::unordered_map<uint64_t, Export> exportsById;         // guarded by lock
    std::unordered_map<const AIBinder*, uint64_t> exportIds;  // guarded by lock
    std::unordered_map<uint64_t, ProxyBinder*> proxies;       // guarded by lock
};
