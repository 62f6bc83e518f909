// Brief busy-waiting before blocking, for hand-offs that usually complete within microseconds.
#pragma once

#include <chrono>

// Returns once ready() holds or `limit` has passed (then the caller blocks as usual).
template <typename Ready>
inline bool spinUntil(const Ready& ready, std::chrono::microseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (int i = 0;; i++) {
        if (ready()) return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= deadline) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

// Takes guard's mutex, trying for a short while before sleeping on it: the hand-offs above
// make two threads want the lock at the same moment, and each holds it only briefly.
template <typename Lock>
inline void lockSpinning(Lock& guard) {
    for (int i = 0; i < 4000; i++) {
        if (guard.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    guard.lock();
}
