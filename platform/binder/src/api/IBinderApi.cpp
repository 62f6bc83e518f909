// AIBinder_* and AIBinder_Class_* functions.
#include <android/binder_ibinder.h>
#include <android/binder_parcel_utils.h>

#include <new>
#include <string>
#include <vector>

#include "Log.h"
#include "Testing.h"
#include "objects/BinderClass.h"
#include "objects/DeathRecipient.h"
#include "objects/LocalBinder.h"
#include "objects/ProxyBinder.h"
#include "parcel/Parcel.h"
#include "process/ForkGuard.h"
#include "session/CallContext.h"

// Implements the C entry points for binders, their classes, weak handles and death recipients as
// thin wrappers over LocalBinder, ProxyBinder, DeathRecipient and CallContext. A call starts with
// a class from AIBinder_Class_define. AIBinder_prepareTransaction then builds a parcel tied to one
// binder, and AIBinder_transact checks that tie, consumes the parcel and hands it to the binder's
// own transact. isRemote() decides between the two kinds of binder, and the static_casts to
// LocalBinder and ProxyBinder rely on it. A weak handle owns one weak reference, taken in
// AIBinder_Weak_new and returned in AIBinder_Weak_delete.
struct AIBinder_Weak {
    AIBinder* binder;  // one weak reference
};

// Returns null if an argument is missing or memory runs out. onDump and handleShellCommand are not
// arguments here; they are set afterwards through their own setters.
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact) {
    if (interfaceDescriptor == nullptr || onCreate == nullptr || onDestroy == nullptr ||
        onTransact == nullptr) {
        BINDER_LOGE("AIBinder_Class_define: every argument is required");
        return nullptr;
    }
    auto* clazz = new (std::nothrow) AIBinder_Class();
    if (clazz == nullptr) return nullptr;
    clazz->descriptor = interfaceDescriptor;
    clazz->onCreate = onCreate;
    clazz->onDestroy = onDestroy;
    clazz->onTransact = onTransact;
    return clazz;
}

// A class without an onDump callback is still valid: AIBinder_dump on a local binder of that class
// then returns STATUS_OK without doing anything.
void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump) {
    if (clazz != nullptr) clazz->onDump = onDump;
}

// Affects parcels prepared after this call: AIBinder_prepareTransaction reads writeHeader each
// time to decide whether the descriptor goes at the front.
void AIBinder_Class_disableInterfaceTokenHeader(AIBinder_Class* clazz) {
    if (clazz != nullptr) clazz->writeHeader = false;
}

// The pointer refers to the string held by the class, so the caller must not free it.
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
    return clazz != nullptr ? clazz->descriptor.c_str() : nullptr;
}

void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand) {
    if (clazz != nullptr) clazz->handleShellCommand = handleShellCommand;
}

AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args) {
    if (clazz == nullptr) {
        BINDER_LOGE("AIBinder_new: a class is required");
        return nullptr;
    }
    return new (std::nothrow) LocalBinder(clazz, args);
}

bool AIBinder_isRemote(const AIBinder* binder) {
    return binder != nullptr && binder->isRemote();
}

bool AIBinder_isAlive(const AIBinder* binder) {
    return binder != nullptr && binder->isAlive();
}

// Succeeds or fails with the status of an empty transaction. The code goes straight to the
// binder's transact, so the user-range check in AIBinder_transact does not apply to it.
binder_status_t AIBinder_ping(AIBinder* binder) {
    if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
    binder->abortIfInheritedProxy("AIBinder_ping");
    AParcel* out = nullptr;
    // transact takes over the input parcel, which is why it is not deleted here. The reply stays
    // ours, and deleting it is harmless if it is still null.
    binder_status_t status = binder->transact(kPingTransaction, new AParcel(), &out, 0);
    delete out;
    return status;
}

binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
    if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
    binder->abortIfInheritedProxy("AIBinder_dump");
    // A local binder is dumped by calling its class directly with the caller's fd and args; no
    // parcel is built.
    if (!binder->isRemote()) {
        const AIBinder_Class* clazz = binder->getClass();
        if (clazz->onDump == nullptr) return STATUS_OK;
        return clazz->onDump(binder, fd, args, numArgs);
    }
    std::vector<std::string> arguments;
    // A null argument becomes an empty string, so the number and positions of the arguments are
    // kept.
    for (uint32_t i = 0; i < numArgs; i++) arguments.push_back(args[i] != nullptr ? args[i] : "");
    AParcel* in = new AParcel();
    // The descriptor goes first and the argument vector second; the receiving side has to read
    // them in that order.
    binder_status_t status = AParcel_writeParcelFileDescriptor(in, fd);
    if (status == STATUS_OK) status = ndk::AParcel_writeVector(in, arguments);
    if (status != STATUS_OK) {
        // Until transact is reached the parcel still belongs to this function, so a failed write
        // must free it.
        delete in;
        return status;
    }
    AParcel* out = nullptr;
    status = binder->transact(kDumpTransaction, in, &out, 0);
    delete out;
    return status;
}

// Counts the call before any check, so refused links are counted too. The recipient is checked
// before the binder because linkRefused needs one to report to.
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
    testing::countLinkToDeath();
    if (recipient == nullptr) return STATUS_UNEXPECTED_NULL;
    if (binder != nullptr) binder->abortIfInheritedProxy("AIBinder_linkToDeath");
    // A failed link still ends once: onUnlinked lets the caller free the cookie.
    if (binder == nullptr || !binder->isRemote()) {
        DeathRecipient::linkRefused(recipient, cookie);
        return binder == nullptr ? STATUS_UNEXPECTED_NULL : STATUS_INVALID_OPERATION;
    }
    // The cast is valid because binders that are not remote have already returned above.
    return DeathRecipient::link(static_cast<ProxyBinder*>(binder), recipient, cookie);
}

// Unlike a refused link, a refused unlink returns only a status and does not call into
// DeathRecipient. The remote check must stay ahead of the cast to ProxyBinder.
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
    testing::countUnlinkToDeath();
    if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
    if (!binder->isRemote()) return STATUS_INVALID_OPERATION;
    binder->abortIfInheritedProxy("AIBinder_unlinkToDeath");
    return DeathRecipient::unlink(static_cast<ProxyBinder*>(binder), recipient, cookie);
}

uid_t AIBinder_getCallingUid(void) {
    return CallContext::callingUid();
}

pid_t AIBinder_getCallingPid(void) {
    return CallContext::callingPid();
}

bool AIBinder_isHandlingTransaction(void) {
    return CallContext::handlingTransaction();
}

void AIBinder_incStrong(AIBinder* binder) {
    if (binder != nullptr) binder->incStrong();
}

void AIBinder_decStrong(AIBinder* binder) {
    if (binder != nullptr) binder->decStrong();
}

// Gives -1 for a null binder, which keeps that case apart from a real count.
int32_t AIBinder_debugGetRefCount(AIBinder* binder) {
    return binder != nullptr ? binder->strongCount() : -1;
}

// The inherited-proxy check runs only while the binder has no class yet. Once a class is set, the
// call goes directly to the binder's associateClass.
bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
    if (binder == nullptr || clazz == nullptr) return false;
    // A proxy's first class is checked by asking the remote object.
    if (binder->getClass() == nullptr) binder->abortIfInheritedProxy("AIBinder_associateClass");
    return binder->associateClass(clazz);
}

const AIBinder_Class* AIBinder_getClass(AIBinder* binder) {
    return binder != nullptr ? binder->getClass() : nullptr;
}

// Only a LocalBinder carries user data, so a proxy gives null, just as a null binder does.
void* AIBinder_getUserData(AIBinder* binder) {
    if (binder == nullptr || binder->isRemote()) return nullptr;
    return static_cast<LocalBinder*>(binder)->getUserData();
}

binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in) {
    if (binder == nullptr || in == nullptr) return STATUS_UNEXPECTED_NULL;
    // *in is only an output: whatever it held is neither read nor freed.
    const AIBinder_Class* clazz = binder->getClass();
    // A class is required even if it writes no header, because writeHeader and the descriptor are
    // both read from it.
    if (clazz == nullptr) {
        BINDER_LOGE("AIBinder_prepareTransaction: the binder has no class associated");
        return STATUS_INVALID_OPERATION;
    }
    auto* parcel = new (std::nothrow) AParcel();
    if (parcel == nullptr) return STATUS_NO_MEMORY;
    // Ties the parcel to this binder. AIBinder_transact compares the pointer and refuses the
    // parcel for a different binder.
    parcel->target = binder;
    if (clazz->writeHeader) {
        binder_status_t status = ndk::AParcel_writeString(parcel, clazz->descriptor);
        if (status != STATUS_OK) {
            // *in is assigned only on success, so after this failure the caller's pointer is
            // unchanged and there is nothing for it to free.
            delete parcel;
            return status;
        }
    }
    *in = parcel;
    return STATUS_OK;
}

// Consumes *in whatever the outcome: the pointer is cleared first, and then each refusal deletes
// the parcel or the binder's transact takes it over. The caller must not touch the parcel again,
// even after an error. Only a null in returns before that.
binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags) {
    if (in == nullptr) return STATUS_UNEXPECTED_NULL;
    AParcel* parcel = *in;
    *in = nullptr;
    if (binder == nullptr || parcel == nullptr || out == nullptr) {
        delete parcel;
        return STATUS_UNEXPECTED_NULL;
    }
    // A non-null *out is refused rather than overwritten, so a reply the caller still holds is not
    // lost.
    if (*out != nullptr) {
        BINDER_LOGE("AIBinder_transact: *out must be null");
        delete parcel;
        return STATUS_BAD_VALUE;
    }
    if (parcel->target != binder) {
        BINDER_LOGE("AIBinder_transact: the parcel was not prepared for this binder");
        delete parcel;
        return STATUS_BAD_VALUE;
    }
    // Every bit except FLAG_ONEWAY must be clear. With FLAG_ONEWAY as 1, flags of 3 leave 2 after
    // masking and are refused, while 0 and 1 pass.
    if ((flags & ~static_cast<binder_flags_t>(FLAG_ONEWAY)) != 0) {
        BINDER_LOGE("AIBinder_transact: unknown flags 0x%x", flags);
        delete parcel;
        return STATUS_BAD_VALUE;
    }
    if (!isUserTransaction(code)) {
        BINDER_LOGE("AIBinder_transact: code %u is outside the user range", code);
        delete parcel;
        return STATUS_UNKNOWN_TRANSACTION;
    }
    binder->abortIfInheritedProxy("AIBinder_transact");
    return binder->transact(code, parcel, out, flags);
}

// The caller must keep the binder alive during the call. The weak reference is taken only after
// the allocation succeeds, so a failure leaves nothing to undo.
AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder) {
    if (binder == nullptr) return nullptr;
    auto* weak = new (std::nothrow) AIBinder_Weak{binder};
    if (weak != nullptr) binder->incWeak();
    return weak;
}

// The reference is dropped before the handle is freed, since the handle holds the only pointer
// used to reach the binder.
void AIBinder_Weak_delete(AIBinder_Weak* weakBinder) {
    if (weakBinder == nullptr) return;
    weakBinder->binder->decWeak();
    delete weakBinder;
}

// On success the caller gets a strong reference of its own, to be released with
// AIBinder_decStrong. Null means a strong reference could not be taken. The weak handle stays
// valid either way and must still be deleted.
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder) {
    if (weakBinder == nullptr) return nullptr;
    return weakBinder->binder->tryIncStrong() ? weakBinder->binder : nullptr;
}

// The clone holds its own weak reference, so the two handles can be deleted in either order.
AIBinder_Weak* AIBinder_Weak_clone(const AIBinder_Weak* weak) {
    if (weak == nullptr) return nullptr;
    return AIBinder_Weak_new(weak->binder);
}

// std::less gives a total order over pointers, which the built-in < does not promise for unrelated
// objects.
bool AIBinder_lt(const AIBinder* lhs, const AIBinder* rhs) {
    return std::less<const AIBinder*>()(lhs, rhs);
}

// Orders by the binder behind the handle, so two handles to one binder are equivalent. A null
// handle is treated as one with a null binder.
bool AIBinder_Weak_lt(const AIBinder_Weak* lhs, const AIBinder_Weak* rhs) {
    const AIBinder* left = lhs != nullptr ? lhs->binder : nullptr;
    const AIBinder* right = rhs != nullptr ? rhs->binder : nullptr;
    return std::less<const AIBinder*>()(left, right);
}

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
        AIBinder_DeathRecipient_onBinderDied onBinderDied) {
    return DeathRecipient::create(onBinderDied);
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
    DeathRecipient::setOnUnlinked(recipient, onUnlinked);
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
    DeathRecipient::destroy(recipient);
}
