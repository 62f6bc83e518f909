/*
 * Keeps a running count of deaths under one mutex and wakes waiters when it rises. Callers
 * remember the count they last saw, so a death noted before they start waiting is not lost.
 */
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

bool ClientEvents::waitForDeath(uint64_t seenDeaths,
                                std::optional<std::chrono::steady_clock::duration> timeout) {
    std::unique_lock<std::mutex> guard(lock);
    // Tested before the first sleep too, so an already outdated `seenDeaths` returns immediately.
    auto passed = [&] { return deathCount != seenDeaths; };
    if (!timeout) {
        changed.wait(guard, passed);
        return true;
    }
    return changed.wait_for(guard, *timeout, passed);
}

}  // namespace zubo::client
