// The stack of incoming transactions of each thread.
#include "session/CallContext.h"

#include <unistd.h>

namespace {

// Trivially destructible: registers nothing at the thread's first use (see CallContext.h).
thread_local CallContext* tInnermost = nullptr;

}  // namespace

CallContext::CallContext(const Connection* conn, Lane* lane, uint64_t txid, uid_t uid, pid_t pid)
    : conn(conn), lane(lane), txid(txid), uid(uid), pid(pid), outer(tInnermost) {
    tInnermost = this;
}

CallContext::~CallContext() {
    tInnermost = outer;
}

CallContext::Innermost CallContext::innermostOn(const Connection* conn) {
    for (const CallContext* context = tInnermost; context != nullptr; context = context->outer) {
        if (context->conn == conn) return Innermost{context->txid, context->lane};
    }
    return Innermost{};
}

bool CallContext::handlingTransaction() {
    return tInnermost != nullptr;
}

uid_t CallContext::callingUid() {
    return tInnermost == nullptr ? getuid() : tInnermost->uid;
}

pid_t CallContext::callingPid() {
    return tInnermost == nullptr ? getpid() : tInnermost->pid;
}
