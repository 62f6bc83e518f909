// The binder objects one connection carries, and how a parcel's objects cross it.
//
// Exports: local objects sent to the peer, each under an id of this connection, holding one
// strong reference while the peer may still refer to it; the peer gives its references back in
// RELEASE frames. Proxies: one per object of the peer's that reached us, kept while it has strong
// references, so the same remote object always comes back as the same proxy.
//
// The table has a lock of its own, taken inside each call: after the connection's lock when
// both are held, never with a lane's state held, and never while a reference is dropped (the
// last one may destroy an object or end a proxy, which comes back to the connection).
#pragma once

#include <android/binder_status.h>
#include <sys/types.h>

#include <cstdint>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "wire/Wire.h"

class Connection;
class LocalBinder;
class ProxyBinder;
struct AIBinder;
struct AParcel;

class ObjectTable {
  public:
    // The id under which a service's root object is known on every connection to it.
    static constexpr uint64_t kRootId = 1;

    // The table of owner, which it names as its proxies' connection.
    explicit ObjectTable(Connection& owner) : owner(owner) {
    }
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    // Service side, before any frame: exports root under kRootId (one strong reference).
    void exportRoot(LocalBinder* root);

    // The proxy for the peer's object id, with a strong reference, made if needed; counts one
    // reference received from the peer.
    ProxyBinder* proxyFor(uint64_t id);

    // proxy's last strong reference went: forgets it (unless a newer proxy has taken its place)
    // and returns the references the peer sent through it, to give back. *unused: whether the
    // table is empty now.
    uint32_t forgetProxy(ProxyBinder* proxy, bool* unused);

    // Lists parcel's objects for the wire, exporting the local objects among them. Refuses
    // (exporting nothing) a proxy of another connection, or more descriptors than a frame
    // carries. peer names the peer process in the log line.
    binder_status_t flatten(const AParcel& parcel, pid_t peer, std::vector<wire::Object>* objects,
                            std::vector<int>* fds);

    // A transaction received for the export target: a strong reference to it in *binder, and
    // the parcel built from frame in data. False, with *why, for an object never exported (as
    // target or in the parcel); *binder may already hold its reference then.
    bool receiveTransaction(uint64_t target, wire::Frame& frame, AParcel* data,
                            LocalBinder** binder, const char** why);
    // The parcel of a received reply that carries objects. False, with *why, as above.
    bool receiveReply(wire::Frame& frame, AParcel* reply, const char** why);

    // The peer gave back count references to the export id. An export none remain of is
    // forgotten and its reference handed over in *released (else null). False for references
    // never sent. *unused: whether the table is empty now.
    bool release(uint64_t id, uint32_t count, LocalBinder** released, bool* unused);

    // Forgets every export and hands over the references they held.
    std::vector<LocalBinder*> takeExports();

    // The connection died: every proxy, and any made from now on, learns it. Hands over every
    // export's reference in *exported, and a strong reference to each proxy still alive in
    // *live.
    void connectionDied(std::vector<LocalBinder*>* exported, std::vector<ProxyBinder*>* live);

  private:
    struct Export {
        LocalBinder* binder;  // one strong reference while exported
        uint64_t count;       // references sent to the peer and not yet released
    };

    // REQUIRES: lock held exclusively.
    ProxyBinder* proxyForLocked(uint64_t id);
    // Builds a parcel from a received frame, resolving its objects. REQUIRES: lock held
    // exclusively when the frame carries objects, else at least shared.
    bool unflattenLocked(wire::Frame& frame, AParcel* parcel, const char** why);
    // REQUIRES: lock held exclusively.
    std::vector<LocalBinder*> takeExportsLocked();
    // REQUIRES: lock held.
    bool emptyLocked() const {
        return proxies.empty() && exportsById.empty();
    }

    Connection& owner;

    std::shared_mutex lock;
    bool dead = false;                                        // guarded by lock
    uint64_t nextExportId = kRootId + 1;                      // guarded by lock
    std::unordered_map<uint64_t, Export> exportsById;         // guarded by lock
    std::unordered_map<const AIBinder*, uint64_t> exportIds;  // guarded by lock
    std::unordered_map<uint64_t, ProxyBinder*> proxies;       // guarded by lock
};
