// A binder object living in another process, reached over a connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Binder.h"

class Connection;
struct DeathLink;

class ProxyBinder : public AIBinder {
  public:
    ProxyBinder(std::shared_ptr<Connection> conn, uint64_t id);
    ~ProxyBinder() override;

    bool isRemote() const override {
        return true;
    }
    bool isAlive() const override {
        return !dead.load(std::memory_order_acquire);
    }
    // Asks the remote object for its interface descriptor (once) and compares.
    bool associateClass(const AIBinder_Class* wanted) override;
    binder_status_t transact(transaction_code_t code, AParcel* in, AParcel** out,
                             binder_flags_t flags) override;

    void markDead() {
        dead.store(true, std::memory_order_release);
    }
    const Connection* connection() const {
        return conn.get();
    }
    uint64_t objectId() const {
        return id;
    }

    // How many references to this object the peer sent us through this proxy; given back in
    // one RELEASE when the proxy goes. Guarded by the connection's lock.
    uint32_t receivedCount = 0;

    // Death links to this proxy, and whether its death notices went out. Guarded by the death
    // recipients' lock.
    std::vector<std::shared_ptr<DeathLink>> links;
    bool obituariesSent = false;

  protected:
    void onLastStrongRef() override;

  private:
    // Dropped with the last strong reference, so a weakly held proxy keeps no socket open.
    std::shared_ptr<Connection> conn;
    const uint64_t id;
    std::atomic<bool> dead{false};

    std::mutex descriptorLock;
    bool haveDescriptor = false;  // guarded by descriptorLock
    std::string descriptor;       // guarded by descriptorLock
};
