// What the client's main thread waits for: a stop request (SIGINT/SIGTERM, from the signal
// thread) or a death notice (from a binder thread, through the host callback).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zubo::client {

class ClientEvents {
  public:
    void requestStop();
    void noteDeath();

    bool stopRequested();
    uint64_t deaths();

    // Waits until a stop is requested, the death count passes `seenDeaths`, or `timeout` passes.
    void waitForChange(uint64_t seenDeaths, std::chrono::milliseconds timeout);

    // While watched, a stop request is left to the main thread; otherwise the signal thread ends
    // the process at once (the main thread may be blocked inside the library or reading input).
    void setWatched(bool watched);
    bool watched();

    static ClientEvents& instance();

  private:
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool watchedByMain = false;
    uint64_t deathCount = 0;
};

}  // namespace zubo::client
