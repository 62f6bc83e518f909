// What the current thread is doing for peers: the stack of incoming transactions it handles.
// Gives the calling identity, and tells an outgoing call which peer transaction it is nested
// in, so the peer can run it on the thread that waits for that transaction.
#pragma once

#include <sys/types.h>

#include <cstdint>

class Connection;

class CallContext {
  public:
    // Marks the current thread as handling transaction txid from conn for its lifetime.
    CallContext(const Connection* conn, uint64_t txid, uid_t uid, pid_t pid);
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // The innermost transaction from conn this thread handles, else 0.
    static uint64_t innermostOn(const Connection* conn);
    static bool handlingTransaction();
    static uid_t callingUid();
    static pid_t callingPid();
};
