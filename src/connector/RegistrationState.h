// Whether a callback registration is in force, together with a count of service deaths, in one
// atomic word. A registration that began before a death must not mark itself in force after that
// death, and the check and the mark have to happen in one step without waiting on the connector's
// lock (which may be held through a blocking lookup).
#pragma once

#include <atomic>
#include <cstdint>

class RegistrationState {
  public:
    // The death count to hand to markRegistered() once the registration call has succeeded.
    uint64_t beginRegistration() const {
        return state.load(std::memory_order_acquire) >> 1;
    }

    // Marks the registration in force unless a death has happened since beginRegistration().
    // Returns whether it did.
    bool markRegistered(uint64_t deaths) {
        uint64_t current = state.load(std::memory_order_acquire);
        while ((current >> 1) == deaths) {
            if (state.compare_exchange_weak(current, current | 1u, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
                return true;
            }
        }
        return false;
    }

    // Counts a death and clears the registration.
    void markDied() {
        uint64_t current = state.load(std::memory_order_acquire);
        while (!state.compare_exchange_weak(current, ((current >> 1) + 1) << 1,
                                            std::memory_order_acq_rel, std::memory_order_acquire)) {
        }
    }

    bool isRegistered() const {
        return (state.load(std::memory_order_acquire) & 1u) != 0;
    }

  private:
    // Bit 0: registered. Bits 1..63: deaths so far.
    std::atomic<uint64_t> state{0};
};
