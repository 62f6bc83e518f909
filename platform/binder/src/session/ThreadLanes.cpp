// Each thread's private lanes.
#include "session/ThreadLanes.h"

#include <pthread.h>

#include <new>

#include "process/ForkGuard.h"
#include "session/Connection.h"
#include "session/Lane.h"

// Retires each of the ending thread's lanes whose connection still exists; a lane or connection
// already gone fails its lock() and is skipped. The pthread key that ofThisThread sets up deletes
// the object at thread exit, which is what brings control here.
ThreadLanes::~ThreadLanes() {
    if (ForkGuard::inForkedChild()) return;  // the parent's lanes, not ours to retire
    for (Entry& e : entries) {
        std::shared_ptr<Lane> lane = e.lane.lock();
        std::shared_ptr<Connection> owner = e.owner.lock();
        if (lane != nullptr && owner != nullptr) owner->retireLane(lane);
    }
}

ThreadLanes* ThreadLanes::ofThisThread() {
    static pthread_key_t key;
    static const bool haveKey = pthread_key_create(&key, [](void* lanes) {
                                    delete static_cast<ThreadLanes*>(lanes);
                                }) == 0;
    if (!haveKey) return nullptr;
    auto* lanes = static_cast<ThreadLanes*>(pthread_getspecific(key));
    if (lanes == nullptr) {
        lanes = new (std::nothrow) ThreadLanes();
        // Without the key set, no destructor would run at thread exit, so the object is freed at
        // once.
        if (lanes != nullptr && pthread_setspecific(key, lanes) != 0) {
            delete lanes;
            lanes = nullptr;
        }
    }
    return lanes;
}
