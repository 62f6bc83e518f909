// Reference counting of AIBinder.
#include "Binder.h"

#include "ForkGuard.h"

void AIBinder::decStrong() {
    if (strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // A proxy inherited by a forked child belongs to the parent's connection: leave it be.
        if (isRemote() && ForkGuard::inForkedChild()) return;
        onLastStrongRef();
        decWeak();
    }
}

bool AIBinder::tryIncStrong() {
    int32_t current = strong.load(std::memory_order_relaxed);
    while (current > 0) {
        if (strong.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

void AIBinder::decWeak() {
    if (weak.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (isRemote() && ForkGuard::inForkedChild()) return;  // see decStrong
    delete this;
}
