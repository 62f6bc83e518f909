// Reference counting of AIBinder.
#include "objects/Binder.h"

void AIBinder::decStrong() {
    abortIfInheritedProxy("AIBinder_decStrong");
    if (strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        onLastStrongRef();
        decWeak();
    }
}

bool AIBinder::tryIncStrong() {
    abortIfInheritedProxy("AIBinder_Weak_promote");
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
    abortIfInheritedProxy("AIBinder_Weak_delete");  // a proxy's end tells the runtime
    delete this;
}
