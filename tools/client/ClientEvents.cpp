#include "ClientEvents.h"

namespace zubo::client {

ClientEvents& ClientEvents::instance() {
    // Never destroyed: binder threads may report a death while the process exits.
    static auto* events = new ClientEvents;
    return *events;
}

void ClientEvents::noteDeath() {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++deathCount;
    }
    changed.notify_all();
}

uint64_t ClientEvents::deaths() {
    std::lock_guard<std::mutex> guard(lock);
    return deathCount;
}

void ClientEvents::waitForDeath(uint64_t seenDeaths, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, timeout, [&] { return deathCount != seenDeaths; });
}

}  // namespace zubo::client
