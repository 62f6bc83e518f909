// What the client's main thread waits for from binder threads: death notices, which arrive
// through the host callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zubo::client {

class ClientEvents {
  public:
    void noteDeath();
    uint64_t deaths();

    // Waits until the death count passes `seenDeaths`, or at most `timeout` when one is given;
    // returns whether it passed. Signals end the process, so no wait needs to wake for them.
    bool waitForDeath(uint64_t seenDeaths,
                      std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

    static ClientEvents& instance();

  private:
    std::mutex lock;
    std::condition_variable changed;
    uint64_t deathCount = 0;  // guarded by lock
};

}  // namespace zubo::client
