// A plain, non-recursive mutex that Clang's -Wthread-safety can reason about. libstdc++'s
// std::mutex carries no capability annotations, so the checker would see nothing through it.
#pragma once

#include <mutex>

#include "ThreadAnnotations.h"

class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() {
        mutex.lock();
    }
    void unlock() RELEASE() {
        mutex.unlock();
    }

  private:
    std::mutex mutex;
};

class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : mutex(m) {
        mutex.lock();
    }
    ~MutexLock() RELEASE() {
        mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex;
};
