// A transaction received from the peer, waiting for a thread to run it.
#pragma once

#include <android/binder_ibinder.h>

#include <cstdint>
#include <memory>

#include "objects/LocalBinder.h"
#include "parcel/Parcel.h"
#include "session/Lane.h"

struct IncomingCall {
    ~IncomingCall() {
        if (target != nullptr) target->decStrong();
    }
    uint64_t txid = 0;
    transaction_code_t code = 0;
    binder_flags_t flags = 0;
    LocalBinder* target = nullptr;  // one strong reference
    std::unique_ptr<AParcel> data;
    std::shared_ptr<Lane> lane;  // where it came from, and where its reply goes
};
