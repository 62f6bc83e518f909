// A call of ours waiting for the peer's reply. Lives on the calling thread's stack; listed in
// the pending table of the lane it went out on (guarded by that lane's state).
#pragma once

#include <android/binder_status.h>

#include <condition_variable>
#include <deque>
#include <memory>

#include "parcel/Parcel.h"
#include "session/IncomingCall.h"
#include "session/Lane.h"

struct PendingCall {
    std::condition_variable wake;
    std::shared_ptr<Lane> lane;  // its reply and the calls nested in it come on this lane
    bool sleeping = false;       // the caller waits on wake for another reader
    bool done = false;
    binder_status_t status = STATUS_OK;
    std::unique_ptr<AParcel> reply;
    // Calls from the peer made while handling this one: this thread runs them.
    std::deque<std::shared_ptr<IncomingCall>> nested;
};
