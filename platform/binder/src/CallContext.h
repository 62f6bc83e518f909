// What the current thread is doing for peers: the stack of incoming transactions it handles.
// Gives the calling identity, and tells an outgoing call which peer transaction it is nested
// in, and on which lane that transaction came, so the peer's thread that waits for it (and
// reads that lane) runs the nested call.
#pragma once

#include <sys/types.h>

#include <cstdint>

class Connection;
class Lane;

class CallContext {
  public:
    struct Innermost {
        uint64_t txid = 0;  // 0: no transaction from that connection
        Lane* lane = nullptr;
    };

    // Marks the current thread as handling transaction txid, which came from conn on lane, for
    // its lifetime.
    CallContext(const Connection* conn, Lane* lane, uint64_t txid, uid_t uid, pid_t pid);
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // The innermost transaction from conn this thread handles.
    static Innermost innermostOn(const Connection* conn);
    static bool handlingTransaction();
    static uid_t callingUid();
    static pid_t callingPid();
};
