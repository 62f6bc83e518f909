// A binder object living in another process, reached over a connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "objects/Binder.h"

class Connection;
struct DeathLink;

class ProxyBinder : public AIBinder {
  public:
    ProxyBinder(std::shared_ptr<Connection> conn, uint64_t id);
    ~ProxyBinder() override;

    bool isRemote() const override {
        return true;
    }
    // As on a device: alive until its death has been delivered or a call on it found the peer
    // dead, even when the connection is already known to be gone.
    bool isAlive() const override {
        return alive.load(std::memory_order_acquire);
    }
    // Asks the remote object for its interface descriptor (once) and compares.
    bool associateClass(const AIBinder_Class* wanted) override;
    binder_status_t transact(transaction_code_t code, AParcel* in, AParcel** out,
                             binder_flags_t flags) override;

    // The connection to the peer is gone: calls fail from now on.
    void markConnectionDead() {
        connectionDead.store(true, std::memory_order_release);
    }
    bool isConnectionDead() const {
        return connectionDead.load(std::memory_order_acquire);
    }
    void markNotAlive() {
        alive.store(false, std::memory_order_release);
    }
    const Connection* connection() const {
        return conn.get();
    }
    uint64_t objectId() const {
        return id;
    }

    // How many references to this object the peer sent us through this proxy; given back in
    // one RELEASE when the proxy goes. Guarded by its connection's object table.
    uint32_t receivedCount = 0;

    // Death links to this proxy, whether a delivery of its death is queued, and whether that
    // delivery has begun. Guarded by the death recipients' lock.
    std::vector<std::shared_ptr<DeathLink>> links;
    bool deathQueued = false;
    bool obituariesSent = false;

  protected:
    void onLastStrongRef() override;

  private:
    // Dropped with the last strong reference, so a weakly held proxy keeps no socket open.
    std::shared_ptr<Connection> conn;
    const uint64_t id;
    std::atomic<bool> connectionDead{false};
    std::atomic<bool> alive{true};

    std::mutex descriptorLock;
    bool haveDescriptor = false;  // guarded by descriptorLock
    std::string descriptor;       // guarded by descriptorLock
};
