// Each thread's private lanes.
#include "ThreadLanes.h"

#include "Connection.h"
#include "Lane.h"

namespace {

// Gives each thread its own lane list, whose destructor at thread exit retires lanes still alive
// through the connections that own them.
thread_local ThreadLanes tLanes;

}  // namespace

ThreadLanes::~ThreadLanes() {
    for (Entry& e : entries) {
        std::shared_ptr<Lane> lane = e.lane.lock();
        std::shared_ptr<Connection> owner = e.owner.lock();
        if (lane != nullptr && owner != nullptr) owner->retireLane(lane);
    }
}

ThreadLanes& ThreadLanes::ofThisThread() {
    return tLanes;
}
