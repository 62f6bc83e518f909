// What the current thread is doing for peers: the stack of incoming transactions it handles.
// Gives the calling identity, and tells an outgoing call which peer transaction it is nested
// in, and on which lane that transaction came, so the peer's thread that waits for it (and
// reads that lane) runs the nested call.
//
// Each context lives on its thread's stack, linked to the one it is nested in; the thread keeps
// only a plain pointer to the innermost. A thread_local with a destructor would have the C
// runtime register that destructor through the dynamic loader, under the loader's lock, on the
// thread's first call, and a caller may hold a lock of its own then that another thread waits
// for while it holds the loader's lock (as a device's libbinder keeps its thread state in a
// pthread key, which takes no loader lock).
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

  private:
    const Connection* const conn;
    Lane* const lane;
    const uint64_t txid;
    const uid_t uid;
    const pid_t pid;
    CallContext* const outer;  // the one this thread handled when this began, if any
};
