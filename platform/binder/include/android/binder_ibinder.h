/*
 * Binder objects (AIBinder), their classes, transactions and death notification.
 *
 * Reference counting: every function returning an AIBinder* hands the caller one strong
 * reference, which the caller gives back with AIBinder_decStrong (or an ndk::SpAIBinder).
 */
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/cdefs.h>
#include <sys/types.h>

__BEGIN_DECLS

typedef uint32_t transaction_code_t;

/** Bitmask of FLAG_* values for AIBinder_transact. */
typedef uint32_t binder_flags_t;

enum {
    /** The caller does not wait for the callee, and gets no reply. */
    FLAG_ONEWAY = 0x01,
};

enum {
    /** First and last transaction code available to user interfaces. */
    FIRST_CALL_TRANSACTION = 0x00000001,
    LAST_CALL_TRANSACTION = 0x00ffffff,
};

/** A class of binder objects: an interface descriptor and the callbacks of local objects. */
struct AIBinder_Class;
typedef struct AIBinder_Class AIBinder_Class;

/** A binder object, local (in this process) or a proxy for an object in another process. */
struct AIBinder;
typedef struct AIBinder AIBinder;

/** A weak reference to an AIBinder. */
struct AIBinder_Weak;
typedef struct AIBinder_Weak AIBinder_Weak;

/** Receives death notifications of remote binders it is linked to. */
struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;

/** Called when a local object is made with AIBinder_new; returns the object's user data. */
typedef void* (*AIBinder_Class_onCreate)(void* args);

/** Called when the last strong reference of a local object goes, with its user data. */
typedef void (*AIBinder_Class_onDestroy)(void* userData);

/** Handles a transaction on a local object. in is positioned after the interface header. */
typedef binder_status_t (*AIBinder_Class_onTransact)(AIBinder* binder, transaction_code_t code,
                                                     const AParcel* in, AParcel* out);

/** Handles AIBinder_dump on a local object. */
typedef binder_status_t (*AIBinder_onDump)(AIBinder* binder, int fd, const char** args,
                                           uint32_t numArgs);

/** Handles a shell command on a local object. */
typedef binder_status_t (*AIBinder_handleShellCommand)(AIBinder* binder, int in, int out, int err,
                                                       const char** argv, uint32_t argc);

/**
 * Defines a class. The returned class lives for the rest of the process. interfaceDescriptor is
 * copied. Returns null if an argument is null.
 */
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact);

/** Sets the dump handler of local objects of this class. */
void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump);

/** Transactions of this class carry no interface token header. */
void AIBinder_Class_disableInterfaceTokenHeader(AIBinder_Class* clazz);

/** The class's interface descriptor, valid for the life of the process. */
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);

/** Sets the shell command handler of local objects of this class. */
void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand);

/**
 * Makes a local object of the class; onCreate(args) gives its user data. The caller owns one
 * strong reference.
 */
AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args);

/** True if the object lives in another process. */
bool AIBinder_isRemote(const AIBinder* binder);

/** False once the process holding a remote object is known to be gone. Always true if local. */
bool AIBinder_isAlive(const AIBinder* binder);

/** Checks that the object answers: STATUS_OK, or STATUS_DEAD_OBJECT. */
binder_status_t AIBinder_ping(AIBinder* binder);

/** Asks the object to dump its state to fd. */
binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs);

/**
 * Asks for recipient's onBinderDied(cookie) to be called, once, when the remote object's
 * process dies. Local objects never die: STATUS_INVALID_OPERATION. A dead remote object gives
 * STATUS_DEAD_OBJECT.
 */
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie);

/**
 * Undoes one AIBinder_linkToDeath with the same recipient and cookie. STATUS_NAME_NOT_FOUND if
 * there is no such link.
 */
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie);

/** The uid of the process that sent the transaction this thread handles, else our own. */
uid_t AIBinder_getCallingUid(void);

/** The pid of the process that sent the transaction this thread handles, else our own. */
pid_t AIBinder_getCallingPid(void);

/** True while this thread handles a transaction. */
bool AIBinder_isHandlingTransaction(void);

/** Adds a strong reference. */
void AIBinder_incStrong(AIBinder* binder);

/** Drops a strong reference; the last one destroys a local object (onDestroy). */
void AIBinder_decStrong(AIBinder* binder);

/** Number of strong references, for debugging; -1 if binder is null. */
int32_t AIBinder_debugGetRefCount(AIBinder* binder);

/**
 * Gives the object a class. Local objects already have theirs. For a remote object the remote
 * is asked for its interface descriptor, which must equal the class's; a remote object that has
 * a class already also takes another class with the same descriptor (as each linker namespace
 * defines its own).
 */
bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz);

/** The object's class, or null if none is associated yet. */
const AIBinder_Class* AIBinder_getClass(AIBinder* binder);

/** The user data of a local object (what onCreate returned); null for a remote object. */
void* AIBinder_getUserData(AIBinder* binder);

/**
 * Makes the parcel for a transaction on binder, with the interface header written. On STATUS_OK
 * *in is the new parcel, which the caller owns; whatever *in held before is overwritten, not
 * freed. STATUS_INVALID_OPERATION if binder has no class yet (see AIBinder_associateClass).
 */
binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in);

/**
 * Sends a transaction. Takes ownership of *in (from AIBinder_prepareTransaction on the same
 * binder) and sets it to null. On STATUS_OK, *out is a new parcel the caller owns.
 */
binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags);

/** A new weak reference; delete with AIBinder_Weak_delete. */
AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder);

/** Deletes a weak reference (null is ignored). */
void AIBinder_Weak_delete(AIBinder_Weak* weakBinder);

/** A strong reference if the object still lives, else null. */
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder);

/** A copy of a weak reference. */
AIBinder_Weak* AIBinder_Weak_clone(const AIBinder_Weak* weak);

/** Orders binders (by identity). */
bool AIBinder_lt(const AIBinder* lhs, const AIBinder* rhs);

/** Orders weak references (by the identity of their object). */
bool AIBinder_Weak_lt(const AIBinder_Weak* lhs, const AIBinder_Weak* rhs);

/** Called on a binder thread when a linked remote object's process dies. */
typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);

/** Called when a link goes (unlinked, or after its death notice was delivered). */
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);

/** A new death recipient. Delete with AIBinder_DeathRecipient_delete. */
AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
        AIBinder_DeathRecipient_onBinderDied onBinderDied);

/** Sets the callback for links going away. */
void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);

/**
 * Unlinks the recipient from everything and deletes it. It does not wait for an onBinderDied
 * already running on another thread: that call may still be running when this returns, and the
 * link's cookie stays in use until the link's onUnlinked.
 */
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);

__END_DECLS
