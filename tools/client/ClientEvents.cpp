#include "ClientEvents.h"

namespace zubo::client {

ClientEvents& ClientEvents::instance() {
    // Never destroyed: binder threads may report a death while the process exits.
    static auto* events = new ClientEvents;
    return *events;
}

void ClientEvents::requestStop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
}

void ClientEvents::noteDeath() {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++deathCount;
    }
    changed.notify_all();
}

bool ClientEvents::stopRequested() {
    std::lock_guard<std::mutex> guard(lock);
    return stop;
}

uint64_t ClientEvents::deaths() {
    std::lock_guard<std::mutex> guard(lock);
    return deathCount;
}

void ClientEvents::waitForChange(uint64_t seenDeaths, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, timeout, [&] { return stop || deathCount != seenDeaths; });
}

void ClientEvents::setWatched(bool watched) {
    std::lock_guard<std::mutex> guard(lock);
    watchedByMain = watched;
}

bool ClientEvents::watched() {
    std::lock_guard<std::mutex> guard(lock);
    return watchedByMain;
}

}  // namespace zubo::client
