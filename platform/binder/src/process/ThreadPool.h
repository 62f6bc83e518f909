// The process's binder thread pool. Incoming transactions and death notices are queued here
// and run on binder threads: threads the pool starts on demand (up to the maximum) and threads
// that joined it. Until the pool is started or joined, queued work waits, as on a device. Idle
// threads sleep; nothing spins. A thread that cannot be started is logged and tried again on
// the next work queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class ThreadPool {
  public:
    static ThreadPool& instance();

    void post(std::function<void()> work);
    bool setMaxThreads(uint32_t count);
    void start();
    bool isStarted() const {
        return started.load(std::memory_order_acquire);
    }
    // Whether incoming calls may run: the pool was started or a thread joined it.
    bool takesCalls() const {
        return started.load(std::memory_order_acquire) || joined.load(std::memory_order_acquire) > 0;
    }
    // Most threads the pool starts (at least 1).
    uint32_t maxThreads() const {
        uint32_t count = maxThreadCount.load(std::memory_order_acquire);
        return count > 0 ? count : 1;
    }
    // Makes the calling thread a binder thread; does not return.
    [[noreturn]] void join();

  private:
    ThreadPool() = default;
    void spawnIfNeededLocked();
    bool spawnLocked();
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;   // guarded by lock
    std::atomic<bool> started{false};          // written under lock
    std::atomic<uint32_t> maxThreadCount{15};  // written under lock
    std::atomic<uint32_t> joined{0};
    uint32_t spawned = 0;  // guarded by lock
    uint32_t idle = 0;     // guarded by lock; threads waiting for work (idle threads only wait)
};
