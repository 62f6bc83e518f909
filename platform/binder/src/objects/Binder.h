// The object behind AIBinder: reference counts and the interface shared by local objects and
// proxies.
//
// Counting follows the usual strong/weak scheme: the object's state goes with the last strong
// reference (onLastStrongRef), its memory with the last weak one. Strong references as a whole
// hold one weak reference.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>

#include "process/ForkGuard.h"

struct AIBinder {
    explicit AIBinder(const AIBinder_Class* clazz) : clazz(clazz) {
    }
    virtual ~AIBinder() = default;
    AIBinder(const AIBinder&) = delete;
    AIBinder& operator=(const AIBinder&) = delete;

    // A proxy's references, like its calls, are the runtime's business: in a forked child,
    // changing those of a proxy (which can only be the parent's) aborts.
    void incStrong() {
        abortIfInheritedProxy("AIBinder_incStrong");
        strong.fetch_add(1, std::memory_order_relaxed);
    }
    void decStrong();
    // Takes a strong reference unless the last one has already gone.
    bool tryIncStrong();
    void incWeak() {
        weak.fetch_add(1, std::memory_order_relaxed);
    }
    void decWeak();
    int32_t strongCount() const {
        return strong.load(std::memory_order_relaxed);
    }

    virtual bool isRemote() const = 0;
    // In a child forked from a process that used binder, a proxy is the parent's: anything that
    // would reach the runtime through it aborts the child, as on a device (see
    // process/ForkGuard.h).
    void abortIfInheritedProxy(const char* what) const {
        if (ForkGuard::inForkedChild() && isRemote()) ForkGuard::abortInForkedChild(what);
    }
    virtual bool isAlive() const = 0;
    virtual bool associateClass(const AIBinder_Class* clazz) = 0;
    // Runs a transaction; in is consumed. On STATUS_OK *out is a new parcel.
    virtual binder_status_t transact(transaction_code_t code, AParcel* in, AParcel** out,
                                     binder_flags_t flags) = 0;

    const AIBinder_Class* getClass() const {
        return clazz.load(std::memory_order_acquire);
    }

  protected:
    // Called once, when the last strong reference goes.
    virtual void onLastStrongRef() = 0;

    std::atomic<const AIBinder_Class*> clazz;

  private:
    std::atomic<int32_t> strong{1};
    std::atomic<int32_t> weak{1};
};

// Transaction codes the stand-in handles itself, outside the user range (as on a device).
constexpr transaction_code_t kPingTransaction = 0x5f504e47;       // '_PNG'
constexpr transaction_code_t kInterfaceTransaction = 0x5f4e5446;  // '_NTF'
constexpr transaction_code_t kDumpTransaction = 0x5f444d50;       // '_DMP'

inline bool isUserTransaction(transaction_code_t code) {
    return code >= FIRST_CALL_TRANSACTION && code <= LAST_CALL_TRANSACTION;
}
