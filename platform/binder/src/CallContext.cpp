// Thread-local stack of incoming transactions.
#include "CallContext.h"

#include <unistd.h>

#include <vector>

namespace {

struct Frame {
    const Connection* conn;
    Lane* lane;
    uint64_t txid;
    uid_t uid;
    pid_t pid;
};

thread_local std::vector<Frame> tFrames;

}  // namespace

CallContext::CallContext(const Connection* conn, Lane* lane, uint64_t txid, uid_t uid, pid_t pid) {
    // Frames are pushed here and popped by the destructor, so contexts must end on the thread that
    // made them, in the reverse order of their creation.
    tFrames.push_back(Frame{conn, lane, txid, uid, pid});
}

CallContext::~CallContext() {
    tFrames.pop_back();
}

CallContext::Innermost CallContext::innermostOn(const Connection* conn) {
    // Searches from the newest frame back: with frames from A (txid 4), B (txid 9) and A (txid
    // 12), asking for A gives 12.
    for (auto it = tFrames.rbegin(); it != tFrames.rend(); ++it) {
        if (it->conn == conn) return Innermost{it->txid, it->lane};
    }
    return Innermost{};
}

bool CallContext::handlingTransaction() {
    return !tFrames.empty();
}

uid_t CallContext::callingUid() {
    return tFrames.empty() ? getuid() : tFrames.back().uid;
}

pid_t CallContext::callingPid() {
    return tFrames.empty() ? getpid() : tFrames.back().pid;
}
